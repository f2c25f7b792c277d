// The parlo-basic program itself: one copy per user, "q", and signals.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    home.write("Parlo.config", makeConfig(standardDomains()));
    std::filesystem::create_directories(home.path() / "logs");
  }
  ChildProcess start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--home", home.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ChildProcess(PARLO_BASIC_PATH, args, {{"XDG_RUNTIME_DIR", runtime.path().string()}});
  }
  static uint16_t portOf(ChildProcess& p) {
    auto line = p.waitForLine("Listening on port ");
    return line ? static_cast<uint16_t>(std::stoi(line->substr(line->rfind(' ') + 1))) : 0;
  }
  TempFolder home, runtime;
};

TEST_F(ProgramTest, SecondCopyEndsAtOnceAndQStopsTheFirst) {
  ChildProcess first = start();
  uint16_t port = portOf(first);
  ASSERT_NE(port, 0);
  WireClient c(port);
  ASSERT_THAT(c.login("alice"), HasSubstr("errorCode=\"0\""));

  ChildProcess second = start();
  EXPECT_EQ(second.wait(), 0);
  EXPECT_TRUE(first.waitForLine("Show:"));  // the running copy was told

  ChildProcess quit = start({"q"});
  EXPECT_EQ(quit.wait(), 0);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(c.receiveBody(), "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(ProgramTest, SigtermClosesLikeExit) {
  for (int sig : {SIGTERM, SIGINT}) {
    ChildProcess p = start();
    ASSERT_NE(portOf(p), 0);
    p.signal(sig);
    EXPECT_EQ(p.wait(), 0) << sig;
    EXPECT_THAT(p.output(), HasSubstr("Stop socket server"));
  }
}

}  // namespace
}  // namespace parlo::test
