// The one-copy-per-home rule found from the home folder alone: the lock and
// the control socket live in the home, so "q" and the refusal of a second
// start work whatever XDG_RUNTIME_DIR the caller has and however long the
// home's path is; the running copy takes commands only from its own user and
// root.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

ChildProcess runIn(const fs::path& home, const TempFolder& runtime, const std::vector<std::string>& extra = {},
                   ChildProcess::Capture capture = ChildProcess::Capture::stdoutAndStderr) {
  std::vector<std::string> args = {"--home", home.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return ChildProcess(PARLO_BASIC_PATH, args, {{"XDG_RUNTIME_DIR", runtime.path().string()}}, capture);
}

TEST(HomeLockTest, QAndTheSecondStartFindTheCopyFromTheHomeAlone) {
  TempFolder base, serviceRuntime, otherRuntime;
  struct Case {
    const char* what;
    fs::path home;
  } cases[] = {
      {"short path", base.path() / "home"},
      // Longer than a socket address can hold.
      {"long path", base.path() / std::string(60, 'h') / std::string(60, 'o') / "me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.home / "logs");
    std::ofstream(c.home / "Parlo.config") << makeConfig(standardDomains());
    ChildProcess running = runIn(c.home, serviceRuntime);
    ASSERT_TRUE(running.waitForLine("Listening on port "));

    ChildProcess second = runIn(c.home, otherRuntime, {}, ChildProcess::Capture::stderrOnly);
    EXPECT_EQ(second.wait(), 1);
    EXPECT_THAT(second.output(), HasSubstr("a copy is already running for the home folder"));
    EXPECT_THAT(second.output(), HasSubstr("(pid " + std::to_string(running.pid()) + ")"));
    EXPECT_TRUE(running.waitForLine("Show:"));

    EXPECT_EQ(runIn(c.home, otherRuntime, {"q"}).wait(), 0);
    EXPECT_EQ(running.wait(), 0);
  }
}

TEST(HomeLockTest, ACommandFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempFolder home, runtime;
  home.write("Parlo.config", makeConfig(standardDomains()));
  fs::create_directories(home.path() / "logs");
  ChildProcess running = runIn(home.path(), runtime);
  ASSERT_TRUE(running.waitForLine("Listening on port "));
  const std::string socketPath = (home.path() / "parloSocketServerBasic.sock").string();
  ASSERT_TRUE(fs::exists(socketPath));
  // Open to all, so that only the server's own check stands in the way.
  ::chmod(socketPath.c_str(), 0777);
  ::chmod(home.path().c_str(), 0755);

  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    // The server may close the connection before the command is written.
    ::send(fd, "quit", 4, MSG_NOSIGNAL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);  // the other user reached the socket
  EXPECT_FALSE(running.wait(std::chrono::milliseconds(1500)));  // and its command was not taken
  EXPECT_EQ(runIn(home.path(), runtime, {"q"}).wait(), 0);  // root's is
  EXPECT_EQ(running.wait(), 0);
}

}  // namespace
}  // namespace parlo::test
