// Start and stop of the HTTP file server: the lines, the endpoints bound,
// help mode, what a stop closes, and the master-server notices that every
// start and stop of both servers sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/Platform.h"
#include "support/HttpTestClient.h"
#include "support/RecordingHttpServer.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Moves on by one character, so overlapping matches count too: "aa" in "aaa" gives 2.
size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// The attributes follow the element name directly and so must begin with a space. The addresses go
// in unescaped; an ampersand in one would break the XML.
std::string masters(const std::vector<std::string>& urls, const std::string& attributes = "") {
  std::string s = "  <master-server" + attributes + ">";
  for (auto& u : urls) s += "<server>" + u + "</server>";
  return s + "</master-server>\n";
}

// Both logs are switched on, because the tests read the server lines and the error lines back.
std::string config(const std::string& extra) {
  return makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"", extra);
}

std::string connection(const std::string& ip, int port) {
  return "<connection ip=\"" + ip + "\" port=\"" + std::to_string(port) + "\"/>";
}

// Lets a test spell out the exact endpoints, where httpSection() brings its own.
std::string httpWith(const std::string& connections) {
  return "  <http-server root=\"www\"><connections>" + connections + "</connections></http-server>\n";
}

TEST(HttpLifecycleTest, StartingTwiceLogsAndNotifiesOnce) {
  RecordingHttpServer master;
  TestServer server(config(masters({master.url()}) + httpSection()));
  // Constructing the TestServer already starts the socket server. Waiting for its notice makes it
  // request 0, so the HTTP notices follow at known positions.
  ASSERT_TRUE(master.waitForRequests(1));  // the socket server's start
  server.startHttpServer();
  server.startHttpServer();
  ASSERT_NE(server.httpPort(), 0);
  EXPECT_EQ(httpGet(server.httpPort(), "/?action=echo2&a=b").body, "action=echo2&a=b");
  std::string log = server.logText("Server-");
  EXPECT_EQ(count(log, "\tStart http server\r\n"), 1u);
  // One notice from the socket server and one from the first HTTP start; a notice from the
  // repeated call would make it 3.
  EXPECT_EQ(master.requests().size(), 2u);
  server.stopHttpServer();
  server.stopHttpServer();
  log = server.logText("Server-");
  EXPECT_EQ(count(log, "\tStop http server\r\n"), 1u);
  EXPECT_FALSE(httpGet(server.httpPort(), "/").ok);
  EXPECT_EQ(master.requests().size(), 3u);
}

TEST(HttpLifecycleTest, EndpointsAreCheckedAndBoundOnce) {
  if (localAddressText().size() < 9) GTEST_SKIP() << "the host's addresses cannot be read here";
  RecordingHttpServer master;
  uint16_t port = refusingPort();
  // One usable endpoint, one from an address range reserved for documentation, which the host
  // should not own, and the first one again. Only a single port may come out of the three.
  TestServer server(config(masters({master.url()}) +
                           httpWith(connection("127.0.0.1", port) + connection("192.0.2.1", 80) +
                                    connection("127.0.0.1", port))));
  server.startHttpServer();
  EXPECT_EQ(server.module().httpPorts(), std::vector<uint16_t>{port});
  EXPECT_THAT(server.logText("Error-"), HasSubstr("\tHttp problem IP: 192.0.2.1\r\n"));
  ASSERT_TRUE(master.waitForRequests(2));
  EXPECT_EQ(master.requests()[1].fields()[1],
            (std::pair<std::string, std::string>{"connections", "#127.0.0.1:" + std::to_string(port) + "#"}));
}

TEST(HttpLifecycleTest, WithoutEndpointsTheServerStaysStoppedYetNotifies) {
  if (localAddressText().size() < 9) GTEST_SKIP() << "the host's addresses cannot be read here";
  struct Case {
    std::string name;
    std::string section;
  } cases[] = {
      {"no section", ""},
      {"no connection", "  <http-server root=\"www\"><connections><!-- none --></connections></http-server>\n"},
      {"all refused", httpWith(connection("192.0.2.1", 8080))},
  };
  // Each case gets a new master and server, so request 0 is again the socket start and request 1
  // the HTTP notice.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHttpServer master;
    TestServer server(config(masters({master.url()}) + c.section));
    server.startHttpServer();
    EXPECT_FALSE(server.module().httpServerActive());
    EXPECT_THAT(server.logText("Server-"), Not(HasSubstr("Start http server")));
    ASSERT_TRUE(master.waitForRequests(2));
    auto fields = master.requests()[1].fields();
    // Stops the test before fields[5] is read from a shorter list.
    ASSERT_EQ(fields.size(), 6u);
    // A lone # is the list without endpoints.
    EXPECT_EQ(fields[1].second, "#");
    EXPECT_EQ(fields[5].second, "http");
  }
}

TEST(HttpLifecycleTest, RedirectedFileWithABadValueStartsInHelpMode) {
  // The main file only points to other.config, whose maxDocLength is not a number. The failed load
  // is logged, yet the server still becomes active, in help mode.
  TestServer server(config("  <config file=\"other.config\"/>\n" + httpSection()), "", {},
                    {{"other.config", config(httpSection("maxDocLength=\"many\""))}});
  server.startHttpServer();
  EXPECT_TRUE(server.module().httpServerActive());
  EXPECT_THAT(server.logText("Server-"), HasSubstr("\tStart http server help\r\n"));
  EXPECT_THAT(server.logText("Error-"), HasSubstr("\tLoad config: "));
}

TEST(HttpLifecycleTest, StopClosesTheLogFiles) {
  TestServer server(config(httpSection()));
  server.startHttpServer();
  httpGet(server.httpPort(), "/");
  server.stopHttpServer();
  // Closed on the stop: the lines are on disk without closing them here.
  std::string log = server.home().readLogs("Server-");
  EXPECT_THAT(log, HasSubstr("\tConnect http: ip=127.0.0.1\r\n"));
  EXPECT_THAT(log, HasSubstr("\tDisconnect http: ip=127.0.0.1\r\n"));
  EXPECT_THAT(log, HasSubstr("\tStop http server\r\n"));
}

// The master-server notices: exact parts in order, headers, both servers.
TEST(MasterServerTest, StartAndStopNoticesOfBothServersReachEveryMaster) {
  RecordingHttpServer first, second;
  TestServer server(config(masters({first.url("/one"), second.url("/two?x=1")}) + httpSection()));
  // The order of these three calls fixes the order of requests 1 to 3 below.
  server.startHttpServer();
  server.stopHttpServer();
  server.stopSocketServer();
  for (RecordingHttpServer* master : {&first, &second}) {
    ASSERT_TRUE(master->waitForRequests(4));
    auto r = master->requests();
    ASSERT_EQ(r.size(), 4u);
    std::string id = server.module().identity.serverId;
    // A bound port is never 0, so the notice does not carry the number that the system assigned.
    std::string socketBound = "#127.0.0.1:0#";
    std::string httpBound = "#127.0.0.1:0#";
    // Whole lists are compared, so the order of the parts counts as well as their values.
    EXPECT_EQ(r[0].fields(), (Fields{{"serverId", id},
                                     {"connections", socketBound},
                                     {"productName", "Parlotron - Basic"},
                                     {"fileVersion", "2.8.3.0"},
                                     {"state", "start"},
                                     {"type", "socket"}}));
    EXPECT_EQ(r[1].fields(), (Fields{{"serverId", id},
                                     {"connections", httpBound},
                                     {"productName", "Parlotron - Basic"},
                                     {"fileVersion", "2.8.3.0"},
                                     {"state", "start"},
                                     {"type", "http"}}));
    // A stop sends three parts only, which moves the state to index 1, where a start has it at
    // index 4.
    EXPECT_EQ(r[2].fields(), (Fields{{"serverId", id}, {"state", "stop"}, {"type", "http"}}));
    EXPECT_EQ(r[3].fields(), (Fields{{"serverId", id}, {"state", "stop"}, {"type", "socket"}}));
    for (auto& req : r) {
      EXPECT_EQ(req.method, "POST");
      // The recorded path comes without the query: "/two?x=1" arrives as "/two".
      EXPECT_EQ(req.path, master == &first ? "/one" : "/two");
      EXPECT_EQ(req.userAgent, "Mozilla/3.0 (compatible; Parlo)");
      EXPECT_EQ(req.accept, "text/html, */*");
      EXPECT_THAT(req.contentType, HasSubstr("multipart/form-data; boundary="));
      for (auto& part : req.parts) {
        // The parts are plain form fields, not file uploads.
        EXPECT_EQ(part.filename, "");
        EXPECT_EQ(part.contentType, "");
      }
    }
  }
  EXPECT_THAT(server.logText("Error-"), Not(HasSubstr("MS ")));
}

TEST(MasterServerTest, FirstFailureEndsTheNotice) {
  RecordingHttpServer second;
  // The refusing address stands first, so the second master hears something only if a notice goes
  // on after a failure.
  std::string refusing = "http://127.0.0.1:" + std::to_string(refusingPort()) + "/";
  TestServer server(config(masters({refusing, second.url()}) + httpSection()));
  server.startHttpServer();
  server.stopHttpServer();
  std::string errors = server.logText("Error-");
  // Three notices fail by now: socket start, HTTP start and HTTP stop. Each leaves one line, and
  // the socket server is still running when the log is read.
  EXPECT_EQ(count(errors, "\tMS Socket Start: "), 1u);
  EXPECT_EQ(count(errors, "\tMS Http Start: "), 1u);
  EXPECT_EQ(count(errors, "\tMS Http Stop: "), 1u);
  EXPECT_TRUE(second.requests().empty());
}

TEST(MasterServerTest, UnusableAddressesFailWithOneLine) {
  // The first failure ends the notice, so three unusable addresses give one line and not three.
  TestServer server(config(masters({"http://127.0.0.1:1/x", "ftp://example/x", "not a url"}) + httpSection()));
  EXPECT_EQ(count(server.logText("Error-"), "\tMS Socket Start: "), 1u);
}

TEST(MasterServerTest, WithoutMasterServersNothingIsLogged) {
  TestServer server(config(httpSection()));
  server.startHttpServer();
  server.stopHttpServer();
  server.stopSocketServer();
  EXPECT_THAT(server.logText("Error-"), Not(HasSubstr("MS ")));
}

TEST(MasterServerTest, ARestartNotifiesTheOldMastersOfTheStopAndTheNewOfTheStart) {
  RecordingHttpServer before, after;
  TestServer server(config(masters({before.url()}) + httpSection()));
  server.startHttpServer();
  // The file changes while the server runs. The stop still uses the masters loaded before, and
  // only the next start reads the new ones.
  server.home().write("Parlo.config", config(masters({after.url()}) + httpSection()));
  server.stopHttpServer();
  server.startHttpServer();
  // The old master gets the socket start, the HTTP start and the HTTP stop; the new one gets just
  // the second HTTP start.
  ASSERT_TRUE(before.waitForRequests(3));
  ASSERT_TRUE(after.waitForRequests(1));
  auto old = before.requests();
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(old[2].fields().back().second, "http");
  EXPECT_EQ(old[2].fields()[1].second, "stop");
  auto fresh = after.requests();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].fields()[4].second, "start");
  EXPECT_EQ(fresh[0].fields()[5].second, "http");
}

TEST(MasterServerTest, AMasterThatNeverAnswersCostsOnlyTheTimeOut) {
  RecordingHttpServer silent;
  // Must come before the TestServer, whose construction already sends the first notice.
  silent.setSilent(true);
  TestServer server(config(masters({silent.url()}, " connectTimeout=\"1\" answerTimeout=\"1\"") + httpSection()));
  server.startHttpServer();
  // A failed notice does not keep the server from starting.
  EXPECT_TRUE(server.module().httpServerActive());
  std::string errors = server.logText("Error-");
  EXPECT_EQ(count(errors, "\tMS Socket Start: "), 1u);
  EXPECT_EQ(count(errors, "\tMS Http Start: "), 1u);
}

}  // namespace
}  // namespace parlo::test
