// The health of a running server as a balancer or the service manager sees
// it: /healthz on the administration server (200 only while the socket server
// accepts and the main loop serves), and parlo-basic's readiness, reload,
// stop and watchdog messages on $NOTIFY_SOCKET.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "admin/AdminHttpServer.h"
#include "support/AdminTool.h"
#include "support/ChildProcess.h"
#include "support/HttpTestClient.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class HealthTest : public ::testing::Test {
 protected:
  // The white list admits the checker's address; /healthz needs no login.
  HealthTest() : server(makeConfig(standardDomains()), "", {}, {{"admin.config", adminConfig("<ip>127.0.0.1</ip>")}}) {}
  HttpReply health() { return httpGet(server.module().adminServer().boundPorts().front(), "/healthz"); }
  // /healthz until it answers `status` (a heartbeat comes every 250 ms).
  HttpReply healthOnce(int status) {
    HttpReply r;
    for (int i = 0; i < 100 && (r = health()).status != status; ++i) std::this_thread::sleep_for(20ms);
    return r;
  }

  TestServer server;
};

TEST_F(HealthTest, HealthzAnswersOkOnlyWhileTheSocketServerAccepts) {
  HttpReply ok = health();
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "ok\n");
  // Any other path without a login: status 200 with a refusal in the body,
  // which a naive check of the status would take for health.
  HttpReply refused = httpGet(server.module().adminServer().boundPorts().front(), "/?action=serverinfo");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(status(refused), "-270");

  server.stopSocketServer();
  HttpReply down = health();
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body, "the socket server is not accepting connections\n");
  server.startSocketServer();
  EXPECT_EQ(health().status, 200);
}

TEST_F(HealthTest, HealthzFailsWhileTheMainLoopIsWedged) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // A job that holds the main loop.
  server.module().loop.post([released] { released.wait(); });
  HttpReply wedged = healthOnce(503);
  EXPECT_EQ(wedged.status, 503);
  EXPECT_EQ(wedged.body, "the main loop has not run a job within the last second\n");
  release.set_value();
  EXPECT_EQ(healthOnce(200).status, 200);
}

// A unix datagram socket in the role of the service manager.
class NotifySocket {
 public:
  NotifySocket() {
    path_ = (folder_.path() / "notify").string();
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~NotifySocket() { ::close(fd_); }
  const std::string& path() const { return path_; }
  // Messages until one contains `needle`; returns it, or "" after `timeout`.
  std::string waitFor(const std::string& needle, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      std::string message(buf, static_cast<size_t>(n));
      if (message.find(needle) != std::string::npos) return message;
    }
    return "";
  }

 private:
  TempFolder folder_;
  std::string path_;
  int fd_ = -1;
};

TEST(ServiceManagerTest, ReadinessReloadStopAndTheWatchdogReachTheNotifySocket) {
  TempFolder home;
  home.write("Parlo.config", makeConfig(standardDomains()));
  NotifySocket manager;
  ChildProcess server(PARLO_BASIC_PATH, {"--home", home.path().string()},
                      {{"NOTIFY_SOCKET", manager.path()}, {"WATCHDOG_USEC", "400000"}});
  EXPECT_THAT(manager.waitFor("READY=1"), HasSubstr("STATUS=serving"));
  EXPECT_EQ(manager.waitFor("WATCHDOG=1", 1s), "WATCHDOG=1");
  EXPECT_EQ(manager.waitFor("WATCHDOG=1", 1s), "WATCHDOG=1");  // fed again and again

  server.signal(SIGHUP);
  EXPECT_THAT(manager.waitFor("RELOADING=1"), HasSubstr("MONOTONIC_USEC="));
  EXPECT_THAT(manager.waitFor("READY=1"), HasSubstr("STATUS=reloaded"));

  server.signal(SIGTERM);
  EXPECT_EQ(manager.waitFor("STOPPING=1"), "STOPPING=1");
  EXPECT_EQ(server.wait(), 0);
}

}  // namespace
}  // namespace parlo::test
