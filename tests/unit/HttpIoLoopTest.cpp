// The HTTP I/O loop with small limits: the request head has one deadline for
// the whole head (a client dripping bytes does not push it on), and at accept
// the per-address cap and the admission test close a connection before
// anything is read, while other addresses are served as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpIoLoop.h"
#include "net/ListeningSocket.h"
#include "support/HttpTestClient.h"

namespace parlo::http {
namespace {

using parlo::test::httpCall;
using parlo::test::RawHttpConnection;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A loop on one loopback endpoint that answers every request with "ok".
class Loop {
 public:
  explicit Loop(const HttpLimits& limits, HttpIoLoop::AdmitTest admit = nullptr) {
    int fd = net::bindListeningSocket("127.0.0.1", 0, SOMAXCONN, port_);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto answer = [](uint64_t, HttpRequest, const std::shared_ptr<HttpIoLoop::Answers>&) {
      HttpAnswer a;
      a.body = "ok";
      return std::optional<AnswerOutput>(AnswerOutput::of(a, "S", false));
    };
    loop_ = std::make_unique<HttpIoLoop>(std::vector<HttpIoLoop::Listener>{{fd, port_}}, "S", limits, answer, nullptr,
                                         nullptr, std::move(admit));
    loop_->start();
  }
  uint16_t port() const { return port_; }
  // Whether a request from `sourceIp` is answered.
  bool answers(const std::string& sourceIp) const { return httpCall(port_, {"GET", "/", {}, "", sourceIp}).body == "ok"; }

 private:
  uint16_t port_ = 0;
  std::unique_ptr<HttpIoLoop> loop_;
};

// Whether the server closes the connection, without a byte, within `ms`.
bool closedSilently(RawHttpConnection& c, int ms) {
  std::string received;
  return c.readUntilClosed(ms, received) && received.empty();
}

TEST(HttpIoLoopTest, TheHeadDeadlineCoversTheWholeHead) {
  HttpLimits limits;
  limits.headDeadline = milliseconds(800);
  Loop loop(limits);
  RawHttpConnection dripping(loop.port());
  ASSERT_TRUE(dripping.connected());
  const Clock::time_point start = Clock::now();
  // One byte of a header line every 100 ms: each byte comes long before the
  // deadline, the head as a whole never does.
  int sent = 0;
  std::string received;
  while (Clock::now() - start < milliseconds(5000) && dripping.send(sent == 0 ? "GET / HTTP/1.1\r\nX-Slow: " : "a")) {
    ++sent;
    if (dripping.readUntilClosed(100, received)) break;
  }
  const auto took = Clock::now() - start;
  EXPECT_TRUE(received.empty()) << received;  // closed without an answer
  EXPECT_GE(took, milliseconds(700));
  EXPECT_LT(took, milliseconds(3000));
  EXPECT_GT(sent, 5);
  EXPECT_TRUE(loop.answers("127.0.0.1"));
}

TEST(HttpIoLoopTest, APerAddressCapAndTheAdmissionTestCloseAtAccept) {
  HttpLimits limits;
  limits.maxConnectionsPerAddress = 2;
  Loop loop(limits, [](const std::string& ip) { return ip != "127.0.0.9"; });
  std::vector<std::unique_ptr<RawHttpConnection>> held;
  for (int i = 0; i < 2; ++i) held.push_back(std::make_unique<RawHttpConnection>(loop.port(), 0, "127.0.0.5"));
  for (auto& c : held) {
    ASSERT_TRUE(c->connected());
    EXPECT_FALSE(closedSilently(*c, 200));  // within the cap: kept waiting for its request
  }
  RawHttpConnection third(loop.port(), 0, "127.0.0.5");
  ASSERT_TRUE(third.connected());  // the system accepts it; the server then closes it
  EXPECT_TRUE(closedSilently(third, 2000));
  EXPECT_FALSE(loop.answers("127.0.0.5"));
  // Other addresses are not held to that address's count.
  EXPECT_TRUE(loop.answers("127.0.0.6"));
  // An address the admission test refuses.
  RawHttpConnection refused(loop.port(), 0, "127.0.0.9");
  ASSERT_TRUE(refused.connected());
  EXPECT_TRUE(closedSilently(refused, 2000));
  // A place that frees up is the address's again.
  held.pop_back();
  bool servedAgain = false;
  for (int i = 0; i < 50 && !servedAgain; ++i) {
    servedAgain = loop.answers("127.0.0.5");
    if (!servedAgain) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(servedAgain);
}

}  // namespace
}  // namespace parlo::http
