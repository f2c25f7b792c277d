// The parlo-basic program itself: one copy per home folder, "q", signals, the
// command line, and starts that cannot work ending at once with the reason.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// A Parlo.config with the given socket-server section and the error channel on.
std::string configWithSection(const std::string& socketServer) {
  return "<configServer>\n  <logging isLogging=\"true\" isLoggingError=\"true\"/>\n  <news active=\"false\"/>\n" +
         socketServer + "\n</configServer>\n";
}

std::string endpointSection(const std::string& ip, const std::string& port) {
  return "  <socket-server><connections><connection ip=\"" + ip + "\" port=\"" + port +
         "\"/></connections></socket-server>";
}

// A listening socket on 127.0.0.1 that holds a port for the life of the object.
class HeldPort {
 public:
  // sin_port stays 0, so the kernel picks a free port at bind, and getsockname writes the chosen
  // one back into addr. If bind or listen fails, port() is 0.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 1) == 0)
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket gives the port back, so an instance has to outlive the start that is meant
  // to find the port taken.
  ~HeldPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Each test gets its own pair of folders and starts the real program in them. The folders are
// members of the fixture, so they outlast the ChildProcess objects local to a test body.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // A working configuration is the default. Tests of failing starts overwrite or remove it
    // before they start the program.
    home.write("Parlo.config", makeConfig(standardDomains()));
    std::filesystem::create_directories(home.path() / "logs");
  }
  ChildProcess run(const std::vector<std::string>& args,
                   ChildProcess::Capture capture = ChildProcess::Capture::stdoutAndStderr) {
    // All children of one test share this runtime folder, whichever home they use, so copies with
    // different homes are told apart by the home alone.
    return ChildProcess(PARLO_BASIC_PATH, args, {{"XDG_RUNTIME_DIR", runtime.path().string()}}, capture);
  }
  ChildProcess start(const TempFolder& folder, const std::vector<std::string>& extra = {},
                     ChildProcess::Capture capture = ChildProcess::Capture::stdoutAndStderr) {
    std::vector<std::string> args = {"--home", folder.path().string()};
    // The extra arguments follow the home folder, so {"q"} runs the program with --home, the
    // folder and then q.
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, capture);
  }
  ChildProcess start(const std::vector<std::string>& extra = {}) { return start(home, extra); }
  // Waits until the program reports its port and takes the number after the last space: "Listening
  // on port 4567" gives 4567. The result is 0 if the line did not come, so callers check for 0
  // before they connect. It also serves as the sign that the socket server is up.
  static uint16_t portOf(ChildProcess& p) {
    auto line = p.waitForLine("Listening on port ");
    return line ? static_cast<uint16_t>(std::stoi(line->substr(line->rfind(' ') + 1))) : 0;
  }
  TempFolder home, runtime;
};

TEST_F(ProgramTest, SecondCopyIsRefusedWithThePidAndQStopsTheFirst) {
  ChildProcess first = start();
  uint16_t port = portOf(first);
  ASSERT_NE(port, 0);
  // A logged-in client is kept open so that the stop below has somebody to tell.
  WireClient c(port);
  ASSERT_THAT(c.login("alice"), HasSubstr("errorCode=\"0\""));

  // With only stderr captured, the match below also proves which stream carries the refusal.
  ChildProcess second = start(home, {}, ChildProcess::Capture::stderrOnly);
  EXPECT_EQ(second.wait(), 1);
  EXPECT_THAT(second.output(), AllOf(HasSubstr("a copy is already running for the home folder"),
                                     HasSubstr("(pid " + std::to_string(first.pid()) + ")")));
  EXPECT_TRUE(first.waitForLine("Show:"));  // the running copy was told

  ChildProcess quit = start({"q"});
  EXPECT_EQ(quit.wait(), 0);
  EXPECT_EQ(first.wait(), 0);  // q returned only after the copy had ended
  // The client reads the farewell message first and only then checks for the close, which shows
  // that the server sends it before it hangs up.
  EXPECT_EQ(c.receiveBody(), "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");
  EXPECT_TRUE(c.closedByPeer());

  // Nothing runs any more: q says so and fails.
  ChildProcess again = start(home, {"q"}, ChildProcess::Capture::stderrOnly);
  EXPECT_EQ(again.wait(), 1);
  EXPECT_THAT(again.output(), HasSubstr("no copy is running for the home folder"));
}

TEST_F(ProgramTest, TwoHomesRunSideBySideAndQReachesTheRightOne) {
  TempFolder staging;
  staging.write("Parlo.config", makeConfig(standardDomains()));
  ChildProcess live = start();
  ChildProcess stage = start(staging);
  uint16_t livePort = portOf(live), stagePort = portOf(stage);
  ASSERT_NE(livePort, 0);
  ASSERT_NE(stagePort, 0);

  // Both copies are up at this point, so a q that ignored the home folder could end the wrong one.
  // The login through livePort then shows that the live copy was not touched.
  EXPECT_EQ(start(staging, {"q"}).wait(), 0);
  EXPECT_EQ(stage.wait(), 0);
  WireClient c(livePort);  // the live copy still serves
  EXPECT_THAT(c.login("alice"), HasSubstr("errorCode=\"0\""));
  EXPECT_EQ(start({"q"}).wait(), 0);
  EXPECT_EQ(live.wait(), 0);
}

TEST_F(ProgramTest, SigtermClosesLikeExit) {
  for (int sig : {SIGTERM, SIGINT}) {
    ChildProcess p = start();
    // Waiting for the port makes sure the signal meets a server that is already listening, not one
    // still starting.
    ASSERT_NE(portOf(p), 0);
    p.signal(sig);
    EXPECT_EQ(p.wait(), 0) << sig;
    EXPECT_THAT(p.output(), HasSubstr("Stop socket server"));
  }
}

TEST_F(ProgramTest, StartsThatCannotWorkEndWithTheReasonOnStderr) {
  HeldPort taken;
  struct Case {
    const char* what;
    std::string config;  // empty: no Parlo.config at all
    std::string expected;
  } cases[] = {
      {"missing file", "", "Parlo.config does not exist"},
      {"not well-formed", configWithSection("  <socket-server maxUsers=10/>"),
       "Parlo.config:4:27: Error parsing element attribute"},
      {"value that is no number", configWithSection("  <socket-server maxUsers=\"many\"/>"),
       "Load config: " + (home.path() / "Parlo.config").string() +
           ":4:3: 'many' is not a valid integer value (attribute maxUsers)"},
      {"no endpoint", configWithSection("  <socket-server/>"), "no socket-server connection is configured in"},
      {"port in use", configWithSection(endpointSection("127.0.0.1", std::to_string(taken.port()))),
       "Could not bind socket 127.0.0.1:" + std::to_string(taken.port()) + ". Address already in use"},
      {"address of another host", configWithSection(endpointSection("192.0.2.77", "0")),
       "Socket problem IP: 192.0.2.77"},
      {"port beyond 65535", configWithSection(endpointSection("127.0.0.1", "99999")),
       "Socket problem port: 127.0.0.1:99999"},
  };
  for (const auto& c : cases) {
    // The fixture's valid file, or that of the previous case, has to go first, or the "missing
    // file" case would find one and start normally.
    std::filesystem::remove(home.path() / "Parlo.config");
    if (!c.config.empty()) home.write("Parlo.config", c.config);
    ChildProcess p = start(home, {}, ChildProcess::Capture::stderrOnly);
    EXPECT_EQ(p.wait(), 1) << c.what;
    // Both parts are needed: the particular reason and the general closing sentence.
    EXPECT_THAT(p.output(), AllOf(HasSubstr(c.expected), HasSubstr("the socket server did not start"))) << c.what;
  }
  // A file that cannot be read says why (root reads every file, so only others can see this).
  if (::geteuid() != 0) {
    home.write("Parlo.config", makeConfig(standardDomains()));
    std::filesystem::permissions(home.path() / "Parlo.config", std::filesystem::perms::none);
    ChildProcess p = start(home, {}, ChildProcess::Capture::stderrOnly);
    EXPECT_EQ(p.wait(), 1);
    EXPECT_THAT(p.output(), HasSubstr("Parlo.config: Permission denied"));
  }
  // This calls run directly because start can only name a folder that a TempFolder holds.
  ChildProcess noHome = run({"--home", (home.path() / "nonexistent").string()}, ChildProcess::Capture::stderrOnly);
  EXPECT_EQ(noHome.wait(), 1);
  EXPECT_THAT(noHome.output(), HasSubstr("nonexistent does not exist"));
}

TEST_F(ProgramTest, KeepRunningStaysUpAndAFailedStartLeavesNoLockBehind) {
  HeldPort taken;
  home.write("Parlo.config", configWithSection(endpointSection("127.0.0.1", std::to_string(taken.port()))));
  ChildProcess failed = start();
  EXPECT_EQ(failed.wait(), 1);

  ChildProcess kept = start({"--keep-running"});
  EXPECT_TRUE(kept.waitForLine("the socket server did not start"));
  // A wait with a time limit returns false when the process has not ended by then, so false is the
  // good result here.
  EXPECT_FALSE(kept.wait(std::chrono::milliseconds(300)));  // still running
  // q has to reach a copy even though its socket server never started.
  EXPECT_EQ(start({"q"}).wait(), 0);
  EXPECT_EQ(kept.wait(), 0);

  // After the failed starts a correct one starts.
  home.write("Parlo.config", makeConfig(standardDomains()));
  ChildProcess good = start();
  // A lock left by either earlier copy would have this one refused, and the port would come back
  // as 0.
  EXPECT_NE(portOf(good), 0);
}

TEST_F(ProgramTest, AnUnconvertibleHttpValueLeavesTheHttpServerStoppedAndTheProgramServing) {
  home.write("Parlo.config", makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                                        httpSection("maxDocLength=\"many\"")));
  ChildProcess p = start();
  const uint16_t port = portOf(p);
  ASSERT_NE(port, 0);
  // The error is reported once, the HTTP server does not listen, and the
  // socket server goes on serving.
  ASSERT_TRUE(p.waitForLine("'many' is not a valid integer value (attribute maxDocLength)"));
  WireClient c(port);
  EXPECT_THAT(c.login("alice"), HasSubstr("errorCode=\"0\""));
  EXPECT_FALSE(p.wait(std::chrono::milliseconds(300)));  // still running
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(), 0);
  // The absence checks come after the process has ended, when no further output can follow.
  EXPECT_THAT(p.output(), Not(HasSubstr("HTTP on port")));
  EXPECT_THAT(p.output(), Not(HasSubstr("Start http server")));
  std::string errors = home.readLogs("Error-");
  size_t first = errors.find("is not a valid integer value (attribute maxDocLength)");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 skips the match already found. The attribute name is left out here,
  // so a second conversion error for another attribute would fail the test as well.
  EXPECT_EQ(errors.find("is not a valid integer value", first + 1), std::string::npos) << errors;
}

// 65536 is one above the highest port and would become 0 if cut to 16 bits, which asks the kernel
// for any free port. The bad endpoint stands first, so the good one after it shows that the start
// goes on.
TEST_F(ProgramTest, ABadPortSkipsOnlyItsEndpoint) {
  home.write("Parlo.config",
             configWithSection("  <socket-server><connections><connection ip=\"127.0.0.1\" port=\"65536\"/>"
                               "<connection ip=\"127.0.0.1\" port=\"0\"/></connections></socket-server>"));
  ChildProcess p = start();
  EXPECT_NE(portOf(p), 0);
  EXPECT_THAT(p.output(), HasSubstr("Socket problem port: 127.0.0.1:65536"));
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(), 0);
  // The second endpoint is configured with port 0, but the line has to name the port really bound.
  EXPECT_THAT(p.output(), Not(HasSubstr("Listening on port 0")));
}

TEST_F(ProgramTest, TheCommandLineIsChecked) {
  struct Case {
    std::vector<std::string> args;
    // A bad command line ends with 2, while a start that fails ends with 1.
    int status;
    std::string expected;
  } cases[] = {
      {{"--io-threads", "abc"}, 2, "--io-threads wants a whole number from 1 to 256, not 'abc'"},
      {{"--io-threads", "0"}, 2, "--io-threads wants a whole number"},
      {{"--io-threads", "4x"}, 2, "--io-threads wants a whole number"},
      {{"--frobnicate"}, 2, "unknown option '--frobnicate'"},
      {{"--home"}, 2, "--home needs a value"},
      {{"--version"}, 0, "parlo-basic 2.8.3.0 (Parlotron - Basic, protocol 2.8)"},
      {{"--help"}, 0, "--keep-running"},
  };
  for (const auto& c : cases) {
    // No home folder is added, so "--home" can stand last without its value. Both streams are
    // captured, so these cases do not check which one carries the text.
    ChildProcess p = run(c.args);
    EXPECT_EQ(p.wait(), c.status) << c.args[0];
    EXPECT_THAT(p.output(), HasSubstr(c.expected)) << c.args[0];
  }
  // A good value is taken.
  ChildProcess p = start({"--io-threads", "3"});
  EXPECT_NE(portOf(p), 0);
}

}  // namespace
}  // namespace parlo::test
