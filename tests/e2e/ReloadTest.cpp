// parlo-basic's reload (SIGHUP) and log reopening (SIGUSR1): what can change
// is put in force without anyone connected being dropped or told, and what
// needs a restart is named in the log.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/AdminTool.h"
#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kOldPolicy = "<cross-domain-policy>\n<allow-access-from domain=\"old.example\"/>\n</cross-domain-policy>\n";
const std::string kNewPolicy = "<cross-domain-policy>\n<allow-access-from domain=\"new.example\"/>\n</cross-domain-policy>\n";

// admin.config with the one account root / `password`.
std::string adminFileWith(const std::string& password, const std::string& endpoints = "<connection ip=\"127.0.0.1\" port=\"0\"/>") {
  return "<adminConfig><admins><admin name=\"Root\" user=\"root\" password=\"" + password +
         "\"/></admins><white-list></white-list><connections>" + endpoints + "</connections></adminConfig>\n";
}

uint16_t portAfter(ChildProcess& p, const std::string& prefix) {
  auto line = p.waitForLine(prefix);
  return line ? static_cast<uint16_t>(std::stoi(line->substr(line->rfind(' ') + 1))) : 0;
}

class ReloadTest : public ::testing::Test {
 protected:
  ReloadTest() {
    home.write("Parlo.config", makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\""));
    home.write("policy.config", kOldPolicy);
    home.write("admin.config", adminFileWith("oldpass11"));
    fs::create_directories(home.path() / "logs");
    server = std::make_unique<ChildProcess>(PARLO_BASIC_PATH, std::vector<std::string>{"--home", home.path().string()});
    port = portAfter(*server, "Listening on port ");
    adminPort = portAfter(*server, "Admin on port ");
  }
  ~ReloadTest() override {
    if (server->wait(std::chrono::milliseconds(0))) return;  // a test ended it
    server->signal(SIGTERM);
    server->wait();
  }
  // The policy the socket server answers now.
  std::string policyNow() {
    WireClient c(port);
    c.send("<policy-file-request/>");
    return c.receive().value_or("<none>");
  }
  // Sends SIGHUP and waits for the reload's log line.
  void reload() {
    server->signal(SIGHUP);
    ASSERT_TRUE(server->waitForLine("Reload: log files reopened"));
  }
  std::string adminLogin(const std::string& password) {
    AdminTool tool(adminPort);
    return status(tool.login("root", password));
  }

  TempFolder home;
  std::unique_ptr<ChildProcess> server;
  uint16_t port = 0, adminPort = 0;
};

std::string crlf(std::string text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(ReloadTest, SighupPutsThePolicyAndTheAdminAccountsInForceWhileClientsStayUntold) {
  ASSERT_NE(port, 0);
  ASSERT_NE(adminPort, 0);
  WireClient alice(port);
  ASSERT_THAT(alice.login("alice"), HasSubstr("errorCode=\"0\""));
  ASSERT_THAT(alice.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  EXPECT_EQ(policyNow(), crlf(kOldPolicy));
  EXPECT_EQ(adminLogin("oldpass11"), "0");

  home.write("policy.config", kNewPolicy);
  home.write("admin.config", adminFileWith("newpass22"));
  reload();

  EXPECT_EQ(policyNow(), crlf(kNewPolicy));
  EXPECT_NE(adminLogin("oldpass11"), "0");
  EXPECT_EQ(adminLogin("newpass22"), "0");
  // Alice was told nothing and is still served as before.
  EXPECT_TRUE(alice.silentFor(std::chrono::milliseconds(300)));
  WireClient bobby(port);
  ASSERT_THAT(bobby.login("bobby"), HasSubstr("errorCode=\"0\""));
  bobby.roomLogin("lobby");
  EXPECT_THAT(alice.receiveUntil("sentFrom=\"bobby\""), HasSubstr("sentFrom=\"bobby\""));
  EXPECT_THAT(server->output(), Not(HasSubstr("Disconnect: alice")));
}

TEST_F(ReloadTest, WhatOnlyARestartAppliesIsNamedAndABrokenAdminFileKeepsTheAccounts) {
  ASSERT_NE(port, 0);
  home.write("Parlo.config", makeConfig(standardDomains(), "maxUsers=\"5\"", "isLogging=\"true\" isLoggingError=\"true\""));
  home.write("admin.config", "<adminConfig><admins>");  // cut off
  reload();
  // (the lines in the order the reload writes them)
  EXPECT_TRUE(server->waitForLine("Reload: not applied: admin.config could not be read to its end"));
  EXPECT_TRUE(server->waitForLine("Reload: not applied: the socket-server section changed"));
  EXPECT_EQ(adminLogin("oldpass11"), "0");

  // New admin endpoints wait for the next start; the accounts do not.
  home.write("admin.config", adminFileWith("newpass22", "<connection ip=\"127.0.0.1\" port=\"1\"/>"));
  reload();
  EXPECT_TRUE(server->waitForLine("Reload: not applied: the endpoints of admin.config"));
  EXPECT_EQ(adminLogin("newpass22"), "0");
}

TEST_F(ReloadTest, SigusrOneReopensTheLogFilesForLogrotate) {
  ASSERT_NE(port, 0);
  fs::path current;
  for (auto& entry : fs::directory_iterator(home.path() / "logs"))
    if (entry.path().filename().string().rfind("Server-", 0) == 0) current = entry.path();
  ASSERT_FALSE(current.empty());
  fs::rename(current, current.string() + ".1");  // what logrotate does
  server->signal(SIGUSR1);
  ASSERT_TRUE(server->waitForLine("Log files reopened"));
  WireClient c(port);
  c.login("carol");
  server->signal(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
  EXPECT_THAT(home.read(current.lexically_relative(home.path()).string()),
              AllOf(HasSubstr("Log files reopened"), HasSubstr("Stop socket server")));
  EXPECT_THAT(home.read(current.lexically_relative(home.path()).string() + ".1"), Not(HasSubstr("Log files reopened")));
}

// The file server's section changed under a running file server: its
// settings apply to the requests that start after the reload, a download in
// flight goes on with the settings it started with, and the endpoints wait
// for a restart of the file server.
class FileServerReloadTest : public ::testing::Test {
 protected:
  static constexpr const char* kLogging = "isLogging=\"true\" isLoggingError=\"true\"";

  FileServerReloadTest() {
    home.write("Parlo.config", configWith("maxDocLength=\"65536\""));
    home.write("www/large.zip", large);
    home.write("www/middle.xml", middle);
    fs::create_directories(home.path() / "logs");
    server = std::make_unique<ChildProcess>(PARLO_BASIC_PATH, std::vector<std::string>{"--home", home.path().string()});
    httpPort = portAfter(*server, "HTTP on port ");
  }
  ~FileServerReloadTest() override {
    server->signal(SIGTERM);
    server->wait();
  }
  std::string configWith(const std::string& attributes, const std::string& endpoint = "127.0.0.1") {
    std::string section = httpSection(attributes);
    if (endpoint != "127.0.0.1") section.replace(section.find("127.0.0.1"), 9, endpoint);
    return makeConfig(standardDomains(), "", kLogging, section);
  }
  // Sends SIGHUP; the reload's line of what it applied.
  std::string reload() {
    server->signal(SIGHUP);
    return server->waitForLine("Reload: log files reopened").value_or("<no reload line>");
  }

  const std::string large = std::string(32 * 1024 * 1024, 'L');
  const std::string middle = "<m>" + std::string(100 * 1024, 'm') + "</m>";  // over 100 KiB
  TempFolder home;
  std::unique_ptr<ChildProcess> server;
  uint16_t httpPort = 0;
};

TEST_F(FileServerReloadTest, ADownloadInFlightSurvivesAChangedSectionThatLaterRequestsSee) {
  ASSERT_NE(httpPort, 0);
  EXPECT_EQ(httpGet(httpPort, "/?action=getxml&file=middle.xml").body, middle);
  // pingwifi is off: it goes on as an unknown action does.
  const std::string unknownAction = httpGet(httpPort, "/?action=pingwifi").body;
  EXPECT_THAT(unknownAction, HasSubstr("errorCode=\"-1\""));

  RawHttpConnection reader(httpPort, 4096);  // takes little, and reads nothing for now
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(reader.send("GET /?action=getzip&file=large.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  pollfd ready{reader.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);  // the answer is under way

  // Now at most 50 KiB a file, and pingwifi on.
  home.write("Parlo.config", configWith("maxDocLength=\"50\" pingWifi=\"true\""));
  EXPECT_THAT(reload(), HasSubstr("http-server settings"));
  EXPECT_THAT(httpGet(httpPort, "/?action=getxml&file=middle.xml").body, HasSubstr("errorCode=\"13\""));
  EXPECT_NE(httpGet(httpPort, "/?action=pingwifi").body, unknownAction);

  // The download started under the old limit arrives whole.
  std::string received;
  ASSERT_TRUE(reader.readUntilClosed(30000, received));
  HttpReply r = parseHttpReply(received);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(large.size()));
  EXPECT_TRUE(r.body == large) << "a body of " << r.body.size() << " bytes";
  EXPECT_THAT(server->output(), Not(HasSubstr("not applied: the http-server")));
}

TEST_F(FileServerReloadTest, AChangedEndpointIsNamedAndWaitsForARestartOfTheFileServer) {
  ASSERT_NE(httpPort, 0);
  home.write("Parlo.config", configWith("maxDocLength=\"50\"", "127.0.0.2"));
  reload();
  EXPECT_TRUE(server->waitForLine(
      "Reload: not applied: the http-server section's connections (they apply at the next start of the http server: "
      "restarthttp)"));
  // Still on its old endpoint, with the settings that could change in force.
  EXPECT_THAT(httpGet(httpPort, "/?action=getxml&file=middle.xml").body, HasSubstr("errorCode=\"13\""));
}

TEST_F(FileServerReloadTest, ASectionThatCannotBeReadKeepsTheSettingsInForce) {
  ASSERT_NE(httpPort, 0);
  home.write("Parlo.config", configWith("maxDocLength=\"many\""));
  reload();
  EXPECT_TRUE(server->waitForLine("Reload: not applied: the http-server section ("));
  EXPECT_EQ(httpGet(httpPort, "/?action=getxml&file=middle.xml").body, middle);
}

}  // namespace
}  // namespace parlo::test
