// What parlo-basic says about its home's files: `--check` on broken homes
// (the status and every finding with its place), and the warnings a start
// writes to stderr and the error log for the same faults.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Counts matches that may overlap, because the search resumes one character after each hit: "aa"
// occurs twice in "aaa". The needle must not be empty, since an empty one matches at every
// position. Tests compare the result with 1, so a message printed twice fails just as a missing
// one does.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A Parlo.config that serves: every setting that turns clients away is set.
std::string servingConfig(const std::string& socketExtra = "", const std::string& sections = "") {
  return "<configServer>\n"
         "  <logging isLogging=\"true\" isLoggingError=\"true\"/>\n"
         "  <socket-server loginTimeOut=\"60\" userIdleTime=\"600\"" +
         socketExtra +
         ">\n"
         "    <connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections>\n"
         "  </socket-server>\n" +
         sections + "</configServer>\n";
}

// Written by cases that test something else: with both this and kAdmin in place, a serving home is
// expected to give 0 warnings, so a summary count reflects only the fault under test.
const char* const kPolicy = "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>";
const char* const kAdmin = "<a><admins><admin user=\"root\" password=\"secret12\"/></admins></a>";

// Runs the real parlo-basic binary as a child process on a home folder that the test has filled,
// then judges it by exit status, captured output and log files. GoogleTest builds a new fixture
// for each test, so the runtime folder is shared by the processes of one test but not between
// tests.
class ConfigCheckTest : public ::testing::Test {
 protected:
  // The home has to be filled before this call, as the process gets its path at once. Extra
  // arguments follow --home; with none, the call is a normal start that runs until it is
  // signalled.
  ChildProcess run(const TempFolder& home, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--home", home.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ChildProcess(PARLO_BASIC_PATH, args, {{"XDG_RUNTIME_DIR", runtime.path().string()}});
  }
  std::string errorLog(const TempFolder& home) { return home.readLogs("Error-"); }
  // As a fixture member it outlives the child processes, which are locals of the test bodies.
  TempFolder runtime;
};

// Each case gets its own home and one --check run. Warnings alone leave the status at 0; one error
// makes it 1. Findings that a case does not list go unnoticed unless it also lists the summary
// line, whose totals then pin the number of findings.
TEST_F(ConfigCheckTest, CheckReportsEveryFaultWithItsPlaceAndEndsWithItsStatus) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name -> content; "" leaves the file out
    int status;
    // An entry must not be empty, because its first character decides how the path is put in
    // front. One that starts with ':' is the summary for the home itself, the others name a file
    // inside it.
    std::vector<std::string> lines;  // each "{file}:{place}: ..." once, the file named relative to the home
  } cases[] = {
      {"a home that serves", {{"Parlo.config", servingConfig()}, {"admin.config", kAdmin}, {"policy.config", kPolicy}}, 0,
       {": 0 errors, 0 warnings"}},
      {"unknown names only warn",
       {{"Parlo.config", servingConfig(" maxUserz=\"10\"", "  <socket-sever/>\n")},
        {"admin.config", kAdmin},
        {"policy.config", kPolicy}},
       0,
       {"Parlo.config:3:55: warning: unknown attribute maxUserz of <socket-server> is ignored (did you mean maxUsers?)",
        "Parlo.config:6:3: warning: unknown element <socket-sever> in <configServer> is ignored (did you mean "
        "<socket-server>?)",
        ": 0 errors, 2 warnings"}},
      {"values that stop the load, each of them",
       {{"Parlo.config",
         servingConfig(" maxUsers=\"many\"", "  <http-server maxDocLength=\"64\" pingWifi=\"perhaps\"/>\n")},
        {"admin.config", kAdmin},
        {"policy.config", kPolicy}},
       1,
       {"Parlo.config:3:55: error: 'many' is not a valid integer value (attribute maxUsers)",
        "Parlo.config:6:34: error: 'perhaps' is not a valid boolean value (attribute pingWifi)",
        ": 2 errors, 0 warnings: the configuration has errors"}},
      {"defaults that serve nobody",
       {{"Parlo.config", "<c>\n<socket-server/>\n<http-server/>\n</c>"}, {"admin.config", kAdmin}, {"policy.config", kPolicy}},
       0,
       {"Parlo.config:2:1: warning: socket-server has no loginTimeOut: every connection is closed before it can log in",
        "Parlo.config:2:1: warning: socket-server has no userIdleTime",
        "Parlo.config:3:1: warning: http-server has no maxDocLength: every file is refused with status 13"}},
      {"no Parlo.config", {{"admin.config", kAdmin}, {"policy.config", kPolicy}}, 1,
       {"Parlo.config: error: File Parlo.config does not exist: no server starts"}},
      {"Parlo.config not well-formed",
       {{"Parlo.config", "<c>\n  <socket-server maxUsers=10/>\n</c>"}, {"admin.config", kAdmin}, {"policy.config", kPolicy}},
       1,
       {"Parlo.config:2:27: error: not well-formed: Error parsing element attribute"}},
      {"a fault in the redirect's target",
       {{"Parlo.config", "<c><config file=\"live.config\"/></c>"},
        {"live.config", "<c>\n<socket-server loginTimeOut=\"60\" userIdleTime=\"60\" maxMsgLength=\"64k\"/>\n</c>"},
        {"admin.config", kAdmin},
        {"policy.config", kPolicy}},
       1,
       {"live.config:2:52: error: '64k' is not a valid integer value (attribute maxMsgLength)"}},
      {"admin.config faults",
       {{"Parlo.config", servingConfig()},
        {"admin.config",
         "<a><admins><admin user=\"root\" password=\"secret12\" nme=\"x\"/></admins>\n"
         "<connections><connection ip=\"127.0.0.1\" port=\"96x0\"/></connections></a>"},
        {"policy.config", kPolicy}},
       1,
       {"admin.config:1:51: warning: unknown attribute nme of <admin> is ignored (did you mean name?)",
        "admin.config:2:41: error: '96x0' is not a valid integer value (attribute port)"}},
      {"admin.config not well-formed",
       {{"Parlo.config", servingConfig()}, {"admin.config", "<a><admins>\n<admin user=\"root\">\n</a>"}, {"policy.config", kPolicy}},
       1,
       {"admin.config:3:3: error: not well-formed: Start-end tags mismatch"}},
      {"no admin.config and no policy.config", {{"Parlo.config", servingConfig()}}, 0,
       {"admin.config: warning: does not exist: no administrator can log in and the administration server is off",
        "policy.config: warning: does not exist: <policy-file-request/> is answered with an empty policy",
        ": 0 errors, 2 warnings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder home;
    // A start without logs/ is given a warning of its own, as the last test shows, so the folder
    // is created to keep that out of the findings.
    std::filesystem::create_directories(home.path() / "logs");
    for (const auto& [name, content] : c.files) home.write(name, content);
    ChildProcess p = run(home, {"--check"});
    EXPECT_EQ(p.wait(), c.status);
    for (const std::string& line : c.lines) {
      // Dividing by "" adds only a trailing separator. For a home /tmp/h, ": 0 errors, 0 warnings"
      // becomes "/tmp/h: 0 errors, 0 warnings", and "Parlo.config:3:55: ..." becomes
      // "/tmp/h/Parlo.config:3:55: ...".
      std::string full = (line.front() == ':' ? home.path().string() : (home.path() / "").string()) + line;
      // This is a substring search, so an entry may stop before the end of the message, as the one
      // about userIdleTime does.
      EXPECT_EQ(occurrences(p.output(), full), 1u) << full << "\nin:\n" << p.output();
    }
    // Nothing was started: no server line, no port.
    EXPECT_THAT(p.output(), Not(HasSubstr("Listening on port")));
  }
}

// The order matters: the first server must be listening before its port can be written into
// admin.config, and it must keep that port until the second start has failed to bind it. That is
// why it is stopped last.
TEST_F(ConfigCheckTest, CheckRunsBesideARunningCopyWithoutTouchingItsPorts) {
  TempFolder home;
  std::filesystem::create_directories(home.path() / "logs");
  home.write("Parlo.config", servingConfig());
  home.write("policy.config", kPolicy);
  ChildProcess server = run(home);
  auto listening = server.waitForLine("Listening on port ");
  ASSERT_TRUE(listening);
  // The port is whatever follows the last space: "Listening on port 40123" gives "40123".
  const std::string port = listening->substr(listening->rfind(' ') + 1);
  // The administration server of the check's admin.config would need the
  // running copy's port: a check binds nothing, so it does not notice.
  home.write("admin.config", std::string("<a><admins><admin user=\"root\" password=\"secret12\"/></admins>"
                                         "<connections><connection ip=\"127.0.0.1\" port=\"") + port +
                                 "\"/></connections></a>");
  // Uses the same home as the running server, which had started before admin.config existed. The
  // expected 0 warnings also need the policy.config written above.
  ChildProcess check = run(home, {"--check"});
  EXPECT_EQ(check.wait(), 0);
  EXPECT_THAT(check.output(), HasSubstr(": 0 errors, 0 warnings"));
  EXPECT_FALSE(server.wait(std::chrono::milliseconds(100)));  // still running

  // A second start with that admin.config says why its administration
  // server is absent, on stderr and in the error log.
  TempFolder second;
  // A separate home gives this start its own logs, so the error counted below can only come from
  // it. Its Parlo.config asks for port 0, so only the administration port collides.
  std::filesystem::create_directories(second.path() / "logs");
  second.write("Parlo.config", servingConfig());
  second.write("admin.config", home.read("admin.config"));
  ChildProcess other = run(second);
  const std::string why = "Start http admin server: Could not bind socket 127.0.0.1:" + port + ". Address already in use";
  EXPECT_TRUE(other.waitForLine(why)) << other.output();
  // Startup has to get this far before the signal: a SIGTERM that meets the default action would
  // kill the process, and the status would not be 0.
  other.waitForLine("Listening on port ");
  other.signal(SIGTERM);
  EXPECT_EQ(other.wait(), 0);
  // Read after the process has ended, so nothing more can be added to the log. The failed bind is
  // expected once there, and the exit status is still 0.
  EXPECT_EQ(occurrences(errorLog(second), why), 1u) << errorLog(second);
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
}

// One start meets faults in both files and still serves. The bad port in admin.config, which gives
// --check status 1, does not stop it here.
TEST_F(ConfigCheckTest, AStartWarnsOnceOnStderrAndInTheErrorLog) {
  TempFolder home;
  std::filesystem::create_directories(home.path() / "logs");
  home.write("Parlo.config", "<configServer>\n"
                             "  <logging isLogging=\"true\" isLoggingError=\"true\"/>\n"
                             "  <socket-sever/>\n"
                             "  <socket-server maxUserz=\"10\">\n"
                             "    <connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections>\n"
                             "  </socket-server>\n"
                             "  <http-server root=\"www\"><connections><connection ip=\"127.0.0.1\" port=\"0\"/>"
                             "</connections></http-server>\n"
                             "</configServer>\n");
  home.write("admin.config", "<a><admins><admin user=\"root\" password=\"secret12\"/></admins>\n"
                             "<connections><connection port=\"96x0\"/></connections></a>");
  ChildProcess p = run(home);
  // The configuration has an http-server section, so this waits for the HTTP line instead of the
  // socket server's. It is an assertion because the checks below need a completed start.
  ASSERT_TRUE(p.waitForLine("HTTP on port ")) << p.output();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(), 0);
  const std::string file = (home.path() / "Parlo.config").string();
  const std::string admin = (home.path() / "admin.config").string();
  const std::vector<std::string> warnings = {
      "Config: " + file + ":3:3: warning: unknown element <socket-sever> in <configServer> is ignored (did you mean "
                          "<socket-server>?)",
      "Config: " + file + ":4:3: warning: socket-server has no loginTimeOut: every connection is closed before it can "
                          "log in (\"Test time\")",
      "Config: " + file + ":4:3: warning: socket-server has no userIdleTime",
      "Config: " + file + ":4:18: warning: unknown attribute maxUserz of <socket-server> is ignored (did you mean "
                          "maxUsers?)",
      "Config: " + file + ":7:3: warning: http-server has no maxDocLength: every file is refused with status 13",
      "Admin config: " + admin + ":2:26: error: '96x0' is not a valid integer value (attribute port)",
  };
  const std::string log = errorLog(home);
  for (const std::string& w : warnings) {
    // On the terminal each warning carries the prefix "   Error: ", while the log is searched for
    // the bare text, so the check does not depend on what the log puts before it.
    EXPECT_EQ(occurrences(p.output(), "   Error: " + w), 1u) << w << "\nin:\n" << p.output();
    EXPECT_EQ(occurrences(log, w), 1u) << w << "\nin:\n" << log;
  }
  // The terminal and the server log say that the account file was not read.
  const std::string notRead = "Admin accounts: " + admin + " was not read to its end";
  // Searched without the error prefix, unlike the warnings. The terminal must show it once; in the
  // server log it only has to be present.
  EXPECT_EQ(occurrences(p.output(), notRead), 1u) << p.output();
  EXPECT_THAT(home.readLogs("Server-"), HasSubstr(notRead));
}

// Both candidates for the log folder are absent: logPath names no folder, and the logs/ it falls
// back to was not created. Two separate warnings are expected, and only on the terminal, as there
// is no folder to read logs from.
TEST_F(ConfigCheckTest, AStartSaysWhenTheLogFolderIsMissing) {
  TempFolder home;  // no logs/
  home.write("Parlo.config", servingConfig().replace(servingConfig().find("<logging "), 9,
                                                     "<logging logPath=\"/nonexistent/parlo-logs\" "));
  home.write("admin.config", kAdmin);
  ChildProcess p = run(home);
  // The listening line is expected even though the second warning says that the server channel is
  // off on the terminal.
  ASSERT_TRUE(p.waitForLine("Listening on port ")) << p.output();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(), 0);
  const std::string file = (home.path() / "Parlo.config").string();
  // The trailing slash is kept because the messages print the folder with it.
  const std::string logs = (home.path() / "logs/").string();
  EXPECT_EQ(occurrences(p.output(), "Config: " + file + ":2:12: warning: logPath /nonexistent/parlo-logs is not a folder: "
                                                        "the logs go to " + logs),
            1u)
      << p.output();
  EXPECT_EQ(occurrences(p.output(), "Config: " + file + ":2:3: warning: the log folder " + logs +
                                        " does not exist: the server and protocol channels are off, in the files and "
                                        "on the terminal"),
            1u)
      << p.output();
}

}  // namespace
}  // namespace parlo::test
