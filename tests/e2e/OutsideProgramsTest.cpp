// Companion programs (externalAppStart / externalAppStop) and the news
// report, with real programs, a news service on loopback and a news plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "outside/NewsReport.h"
#include "support/HttpTestClient.h"
#include "support/RecordingHttpServer.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The appstartinfo requests below carry this same user and password in their query, so a change
// here has to be made in those URLs too.
const std::string kAdminConfig =
    R"(<adminConfig><admins><admin user="root" password="rootpass1"/></admins></adminConfig>)";

// Both logging switches are on because the tests read the Error log back through logText.
std::string config(const std::string& extra) {
  return makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"", extra);
}

// The lines a file holds once `lines` have come (or after a while).
std::vector<std::string> waitForLines(const fs::path& path, size_t lines) {
  // Up to 500 rounds of 10 ms give about five seconds. When the time runs out, the lines found so
  // far are returned, and the caller's comparison is what fails.
  std::vector<std::string> out;
  for (int i = 0; i < 500; ++i) {
    // Each round reads the file again from its start, so lines kept from the round before would be
    // counted twice.
    out.clear();
    // A file that does not exist yet simply yields no lines, so callers may start waiting before
    // the program has written anything.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    // More lines than asked for also end the wait and are all returned, which lets a caller notice
    // a surplus line.
    if (out.size() >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

TEST(ExternalAppsTest, StartedOnceWithTheirArgumentsAndListed) {
  // The first entry covers single quotes, an escaped quote inside double quotes, a variable and a
  // wildcard. The second names a program that is not there, and the third shows that a failed
  // start does not hold up those after it.
  std::string apps =
      "  <externalAppStart><app>recorder hello 'two words' \"a\\\"b\" $HOME *</app><app>missing arg</app>"
      "<app>recorder second</app></externalAppStart>\n";
  // Programs named in the app list are looked up in the home's externalApp folder, so the recorder
  // is copied there. It writes its arguments, joined by "|", to a file named after itself with
  // ".args" added.
  TestServer server(config(apps + httpSection()), "", {}, {{"admin.config", kAdminConfig}},
                    {{"externalApp/recorder", PARLO_ARGS_RECORDER}});
  fs::path record = server.home().path() / "externalApp/recorder.args";
  // Words split like a shell would, nothing expanded, no server descriptor.
  // The two programs run side by side, so either may write its line first.
  EXPECT_THAT(waitForLines(record, 2),
              ::testing::UnorderedElementsAre("hello|two words|a\"b|$HOME|*", "second"));
  server.startHttpServer();
  server.module().outsideWorker().waitIdle();  // the starts are listed once they ran
  // Only the programs that started are listed, in the order of the configuration and with their
  // command lines as written there. The missing one is left out.
  EXPECT_EQ(httpGet(server.httpPort(), "/?action=appstartinfo&user=root&password=rootpass1").body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><app>recorder hello 'two words' \"a\\\"b\" $HOME "
            "*</app><app>recorder second</app></results>");
  // The one failed start is logged exactly once.
  EXPECT_EQ(count(server.logText("Error-"), "\tAppStart WinExec: 2\r\n"), 1u);
  // Restarts of either server start nothing again.
  server.stopSocketServer();
  server.startSocketServer();
  server.stopHttpServer();
  server.startHttpServer();
  // That nothing starts cannot be waited for, so an unwanted start gets 200 ms to write its line.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Two lines are already there, so this returns at once. A program started again would make it
  // three or more.
  EXPECT_EQ(waitForLines(record, 2).size(), 2u);
  EXPECT_EQ(count(server.logText("Error-"), "\tAppStart WinExec: 2\r\n"), 1u);
}

TEST(ExternalAppsTest, StopListRunsAtShutdownAfterThePortsClosed) {
  // The program lies outside the home folder, which goes with the server.
  TempFolder kept;
  kept.copy(PARLO_ARGS_RECORDER, "stopper");
  // The port is chosen beforehand because the configuration needs it twice: as the HTTP server's
  // port and as the argument of the program that probes it.
  uint16_t port = refusingPort();
  {
    // The path is taken from externalApp: one ".." leads to the home folder, the second to the
    // folder that holds both temporary folders.
    std::string program = "../../" + kept.path().filename().string() + "/stopper";
    std::string apps = "  <externalAppStop><app>" + program + " probe=" + std::to_string(port) + "</app><app>" +
                       program + " 'at the end'</app></externalAppStop>\n";
    std::string http = "  <http-server root=\"www\"><connections><connection ip=\"127.0.0.1\" port=\"" +
                       std::to_string(port) + "\"/></connections></http-server>\n";
    // The empty file makes the externalApp folder exist, from which the relative path climbs out.
    TestServer server(config(apps + http), "", {}, {{"externalApp/.keep", ""}});
    server.startHttpServer();
    // If the server listened on some other port, the probe would find this one closed whatever the
    // order of the shutdown.
    ASSERT_EQ(server.httpPort(), port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // While the server lives, the stop list must not have run. The end of this block destroys the
    // server, and that shutdown is what runs it.
    EXPECT_FALSE(fs::exists(kept.path() / "stopper.args"));
  }
  // Both ran (they run side by side, so in either order).
  auto lines = waitForLines(kept.path() / "stopper.args", 2);
  std::sort(lines.begin(), lines.end());
  // "closed" is the probe's line: the HTTP port no longer accepted connections when the program
  // ran.
  EXPECT_EQ(lines, (std::vector<std::string>{"at the end", "closed"}));
}

// A missing list gives a well-formed answer with no entries, not an error.
TEST(ExternalAppsTest, WithoutStartListAppStartInfoIsEmpty) {
  TestServer server(config(httpSection()), "", {}, {{"admin.config", kAdminConfig}});
  server.startHttpServer();
  EXPECT_EQ(httpGet(server.httpPort(), "/?action=appstartinfo&user=root&password=rootpass1").body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><results></results>");
}

// The news report.
std::string news(const std::string& attributes, const std::string& emails = "", int delay = 1) {
  // The delay is in seconds. Tests that expect silence sleep half a second longer than it, such as
  // 1500 ms for a delay of 1.
  return "  <news " + attributes + " delay=\"" + std::to_string(delay) + "\">" + emails + "</news>\n";
}

// makeConfig writes its own news element first; the first one counts, so
// these configurations are written whole.
std::string newsConfig(const std::string& newsElement, const std::string& extra = "") {
  std::string c = config(extra);
  // The text must match what makeConfig writes to the letter. Otherwise find gives npos and
  // replace throws std::out_of_range, so the test fails instead of running with the wrong element.
  size_t at = c.find("  <news active=\"false\"/>\n");
  return c.replace(at, std::string("  <news active=\"false\"/>\n").size(), newsElement);
}

TEST(NewsReportTest, SentOnceAfterTheLastOfTwoStartsWithTheForm) {
  RecordingHttpServer service("2.8.3.0");
  std::string xtras = "    <xtras><xtra name=\"hello\" file=\"httphello.so\"/></xtras>\n";
  TestServer server(newsConfig(news("active=\"true\" reportAddress=\"" + service.url("/report") + "\"",
                                    "<email>ops@example.com</email><email>bad</email><email>b@c.org</email>"),
                               httpSection("maxDocLength=\"1\"", xtras)));
  // This is the second start, after the socket server's. A report for each of them would show as
  // two requests.
  server.startHttpServer();
  ASSERT_TRUE(service.waitForRequests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto r = service.requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].path, "/report");
  auto fields = r[0].fields();
  // Checked with ASSERT because the lines below index the fields directly.
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"password", "rk73Wq05pLs"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"productId", "1"}));
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"serverId", server.module().identity.serverId}));
  EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"productName", "Parlotron - Basic"}));
  EXPECT_EQ(fields[4], (std::pair<std::string, std::string>{"fileVersion", "2.8.3.0"}));
  // The entry without an "@" is dropped and the others are joined with ";".
  EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"email", "ops@example.com;b@c.org"}));
  EXPECT_EQ(fields[6], (std::pair<std::string, std::string>{"xtras-pas", ""}));
  // The HTTP plug-in's file name is followed by "#", while the field before it stays empty because
  // no socket plug-in is configured.
  EXPECT_EQ(fields[7], (std::pair<std::string, std::string>{"xtras-pah", "httphello.so#"}));
  EXPECT_EQ(fields[8].first, "ParloIP");
  EXPECT_EQ(r[0].userAgent, "Mozilla/3.0 (compatible; Parlo)");
}

// The second case leaves out the active attribute altogether, which counts as switched off.
TEST(NewsReportTest, NothingIsSentWhenInactiveOrWithoutAnAddress) {
  RecordingHttpServer service("9");
  struct Case {
    std::string element;
  } cases[] = {
      {news("active=\"false\" reportAddress=\"" + service.url() + "\"")},
      {news("reportAddress=\"" + service.url() + "\"")},
      {news("active=\"true\"")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.element);
    TestServer server(newsConfig(c.element, httpSection()));
    server.startHttpServer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  EXPECT_TRUE(service.requests().empty());
}

// Whether the news plug-in is shown the document, by the service's answer
// against this server's version 2.8.3.0.
TEST(NewsReportTest, NewerVersionShowsTheNewsThroughThePlugin) {
  struct Case {
    std::string answer;
    bool shown;
  } cases[] = {
      {"2.8.3.1", true},
      {"2.8.3.0", false},
      {"", false},
      {"2.8.3.00", true},
      {"2.8.2.9", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.answer);
    RecordingHttpServer service(c.answer);
    // A password attribute replaces the built-in one in the report's first field. The HTTP server
    // is not started here: the socket server's start alone brings the report.
    TestServer server(newsConfig(news("active=\"true\" password=\"own\" reportAddress=\"" + service.url() +
                                      "\" documentAddress=\"http://news.example/doc.xml\"")),
                      "", {}, {}, {{"xtras/news.plv", PARLO_NEWS_PLUGIN}});
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_EQ(service.requests()[0].fields()[0].second, "own");
    fs::path calls = server.home().path() / "xtras/news.plv.calls";
    if (c.shown) {
      // The plug-in writes each document address it is shown to a ".calls" file beside itself.
      EXPECT_EQ(waitForLines(calls, 1), std::vector<std::string>{"http://news.example/doc.xml"});
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(fs::exists(calls));
    }
  }
}

TEST(NewsReportTest, ShowNewsNowShowsAtOnceAndSwitchesTheReportOff) {
  RecordingHttpServer service("9.9");
  // A delay long enough for the button to come first, even in slow builds.
  TestServer server(newsConfig(news("active=\"true\" reportAddress=\"" + service.url() +
                                        "\" documentAddress=\"doc-address\"",
                                    "", 4)),
                    "", {}, {}, {{"xtras/news.plv", PARLO_NEWS_PLUGIN}});
  server.onMain([&] { server.module().news().showNewsNow(); });
  fs::path calls = server.home().path() / "xtras/news.plv.calls";
  EXPECT_EQ(waitForLines(calls, 1), std::vector<std::string>{"doc-address"});
  // The sleep outlasts the 4 second delay, so a report still pending from the start would have
  // arrived by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_TRUE(service.requests().empty());
  // A restart reads the configuration again, which switches it back on.
  server.stopSocketServer();
  server.startSocketServer();
  EXPECT_TRUE(service.waitForRequests(1));
}

TEST(NewsVersionTest, ByteByByteComparisonWithLongerTextsGreater) {
  struct Case {
    const char* answer;
    bool newer;
  } cases[] = {{"2.1.0.6", true}, {"2.1.0.5", false}, {"", false}, {"2.1.0.50", true},
               {"2.1.0", false},  {"10", false},      {"3", true},  {"\xff", true}};
  for (auto& c : cases) EXPECT_EQ(outside::isNewerVersion(c.answer, "2.1.0.5"), c.newer) << c.answer;
}

}  // namespace
}  // namespace parlo::test
