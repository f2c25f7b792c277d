// Starts, stops and restarts from every source at once: the administration
// server's restarts, the socket's adminRestart and its timer, the console's
// menu commands and the news tick, in quick succession and inside each
// other's stops. Every request is answered, both servers serve afterwards,
// and the program ends within its time when told to quit, whatever is under
// way. Deadlines are correctness bounds with room for sanitizer builds.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "admin/AdminHttpServer.h"
#include "app/ConsoleBackend.h"
#include "support/AdminTool.h"
#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/RecordingHttpServer.h"
#include "support/TestServer.h"
#include "support/WireClient.h"
#include "xml/XmlEscape.h"

namespace parlo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string adminLogin(WireClient& c) {
  c.send(wrap("<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>"));
  return c.receiveBody();
}

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

// The news report of every start to a recording server, one second later:
// with stops of 1.5 s the tick of one start falls inside the next stop.
std::string stormConfig(const std::string& newsUrl) {
  std::string config = makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"", httpSection());
  std::string news = "<news active=\"true\" delay=\"1\" reportAddress=\"" + xml::escape(newsUrl) + "\"/>";
  return config.replace(config.find("<news active=\"false\"/>"), std::string("<news active=\"false\"/>").size(), news);
}

TEST(LifeCycleStormTest, RestartsFromEverySourceAreAllAnsweredAndTheServersServe) {
  RecordingHttpServer newsService;
  ModuleOptions options;
  options.stopPause = 1500ms;
  TestServer server(stormConfig(newsService.url()), "", options,
                    {{"admin.config", adminConfig()}, {"www/index.html", "hello"}});
  server.startHttpServer();
  const uint16_t adminPort = server.module().adminServer().boundPorts().front();
  WireClient admin(server.port());
  ASSERT_THAT(adminLogin(admin), HasSubstr("errorCode=\"0\""));
  console::ConsoleBackend console(server.module());

  auto adminCommand = [&](std::chrono::milliseconds delay, const char* action) {
    return std::async(std::launch::async, [=] {
      std::this_thread::sleep_for(delay);
      AdminTool tool(adminPort);
      if (status(tool.login()) != "0") return std::string("login refused");
      return status(tool.command(action));
    });
  };
  auto consoleCommand = [&](std::chrono::milliseconds delay, ServerCommand command) {
    return std::async(std::launch::async, [=, &server, &console] {
      std::this_thread::sleep_for(delay);
      auto over = std::make_shared<std::promise<void>>();
      server.onMain([&] { console.run(command, [over] { over->set_value(); }); });
      return over->get_future().wait_for(60s) == std::future_status::ready;
    });
  };

  // The socket's adminRestart, whose timer falls inside the stops below;
  // two restartsocket 0.3 s apart; restarthttp; the console's restarts.
  admin.send(wrap("<adminRestart time=\"1\" sid=\"2\"/>"));
  EXPECT_THAT(admin.receiveBody(), HasSubstr("errorCode=\"0\""));
  auto first = adminCommand(0ms, "restartsocket");
  auto http = adminCommand(100ms, "restarthttp");
  auto consoleSocket = consoleCommand(200ms, ServerCommand::RestartSocket);
  auto second = adminCommand(300ms, "restartsocket");
  auto consoleHttp = consoleCommand(350ms, ServerCommand::RestartHttp);

  EXPECT_EQ(first.get(), "0");
  EXPECT_EQ(http.get(), "0");
  EXPECT_EQ(second.get(), "0");
  EXPECT_TRUE(consoleSocket.get());
  EXPECT_TRUE(consoleHttp.get());

  // The restart timer's own restart comes last; then both servers serve.
  EXPECT_TRUE([&] {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
      if (count(server.logText("Server-"), "\tStart socket server\r\n") >= 5) return true;
    return false;
  }());
  std::vector<uint16_t> socketPorts, httpPorts;
  server.onMain([&] {
    socketPorts = server.module().socketPorts();
    httpPorts = server.module().httpPorts();
  });
  ASSERT_EQ(socketPorts.size(), 1u);
  ASSERT_EQ(httpPorts.size(), 1u);
  WireClient alice(socketPorts.front());
  EXPECT_THAT(alice.login("alice"), HasSubstr("errorCode=\"0\""));
  EXPECT_EQ(httpGet(httpPorts.front(), "/?action=gethtm&file=index.html").body, "hello");
  AdminTool tool(adminPort);
  EXPECT_EQ(status(tool.login()), "0");
  EXPECT_EQ(status(tool.command("serverinfo")), "0");
  EXPECT_TRUE(newsService.waitForRequests(1));  // the news ticks ran among the stops
  EXPECT_EQ(server.logText("Error-"), "");
}

// parlo-basic told to quit in the middle of a restart, with a restart of an
// hour pending: it ends within the bound, and the quit is a real stop.
struct QuitCase {
  const char* name;
  bool bySignal;  // SIGTERM, else "parlo-basic q"
};

class QuitDuringRestartTest : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitDuringRestartTest, EndsWithinTheBoundAndStopsForReal) {
  TempFolder home, runtime;
  home.copy(PARLO_ARGS_RECORDER, "externalApp/recorder");
  std::string stopApps = "  <externalAppStop><app>recorder stopped</app></externalAppStop>\n";
  home.write("Parlo.config", makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                                        kHttpSection + stopApps));
  const uint16_t adminPort = refusingPort();  // free a moment ago
  std::string adminFile = adminConfig();
  adminFile.replace(adminFile.find("port=\"0\""), 8, "port=\"" + std::to_string(adminPort) + "\"");
  home.write("admin.config", adminFile);
  std::filesystem::create_directories(home.path() / "logs");
  std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime.path().string()}};
  ChildProcess program(PARLO_BASIC_PATH, {"--home", home.path().string()}, env);
  auto line = program.waitForLine("Listening on port ");
  ASSERT_TRUE(line);
  const auto port = static_cast<uint16_t>(std::stoi(line->substr(line->rfind(' ') + 1)));
  ASSERT_TRUE(program.waitForLine("HTTP on port "));

  WireClient alice(port);
  ASSERT_THAT(alice.login("alice"), HasSubstr("errorCode=\"0\""));
  WireClient admin(port);
  ASSERT_THAT(adminLogin(admin), HasSubstr("errorCode=\"0\""));
  admin.send(wrap("<adminRestart time=\"3600\" sid=\"2\"/>"));
  EXPECT_THAT(admin.receiveBody(), HasSubstr("errorCode=\"0\""));

  auto restart = std::async(std::launch::async, [adminPort] {
    AdminTool tool(adminPort);
    tool.login();
    return tool.command("restartsocket");
  });
  // The restart's stop is under way once the client is told.
  EXPECT_EQ(alice.receiveBody(), "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");

  auto quitAsked = std::chrono::steady_clock::now();
  std::optional<ChildProcess> quitter;
  if (GetParam().bySignal)
    program.signal(SIGTERM);
  else
    quitter.emplace(PARLO_BASIC_PATH, std::vector<std::string>{"--home", home.path().string(), "q"}, env);
  EXPECT_EQ(program.wait(15s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - quitAsked, 15s);
  if (quitter) {
    EXPECT_EQ(quitter->wait(15s), 0);
  }
  restart.wait();  // answered or cut off, never left hanging

  std::string log = home.readLogs("Server-");
  EXPECT_THAT(log, HasSubstr("\tStop socket server\r\n"));
  EXPECT_THAT(log, HasSubstr("\tStop http server\r\n"));
  EXPECT_EQ(home.read("externalApp/recorder.args"), "stopped\n");
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitDuringRestartTest,
                         ::testing::Values(QuitCase{"sigterm", true}, QuitCase{"q", false}),
                         [](const ::testing::TestParamInfo<QuitCase>& quit) { return std::string(quit.param.name); });

}  // namespace
}  // namespace parlo::test
