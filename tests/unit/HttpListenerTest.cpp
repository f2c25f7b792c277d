// The HTTP listener with handlers of the test's own: which methods reach the
// handler, the connection events around it, a failed bind, and a stop that
// does not wait for a handler that blocks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/HttpListener.h"
#include "support/HttpTestClient.h"

namespace parlo::http {
namespace {

using parlo::test::httpCall;
using parlo::test::HttpReply;
using parlo::test::parseHttpReply;
using parlo::test::RawHttpConnection;
using Clock = std::chrono::steady_clock;

const std::vector<TConnection> kLoopback{{"127.0.0.1", 0, {}}};

// What the handler and the events saw, in order.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(HttpListenerTest, MethodsReachTheHandlerBetweenTheConnectionEvents) {
  Journal journal;
  HttpListener listener(
      "Test",
      [&journal](const HttpRequest& request, HttpAnswer& answer) {
        journal.add("handle " + request.method + " " + request.document);
        if (request.document == "/fail") throw std::runtime_error("failed");
        answer.contentType = "text/plain";
        answer.body = request.method + " " + request.param("a");
      },
      [&journal](const std::string& ip, uint16_t) { journal.add("connect " + ip); },
      [&journal](const std::string& ip, uint16_t) { journal.add("disconnect " + ip); });
  listener.activate(kLoopback);
  ASSERT_EQ(listener.boundPorts().size(), 1u);
  const uint16_t port = listener.boundPorts()[0];
  struct {
    std::string method, target;
    int status;
    std::string body;
    bool handled;
  } cases[] = {
      {"GET", "/x?a=1", 200, "GET 1", true},
      {"POST", "/x?a=2", 200, "POST 2", true},
      {"HEAD", "/x?a=3", 200, "", true},
      {"GET", "/fail", 200, "", true},  // a handler that throws: an empty answer
      {"PUT", "/x", 200, "", false},
      {"DELETE", "/x", 200, "", false},
      {"OPTIONS", "/x", 200, "", false},
      {"PATCH", "/x", 200, "", false},
      {"BREW", "/x", 501, "", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    size_t before = journal.entries().size();
    HttpReply r = httpCall(port, {c.method, c.target, {}, "", ""});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Server"), "Test");
    EXPECT_EQ(r.header("Connection"), "close");
    std::vector<std::string> expected{"connect 127.0.0.1"};
    if (c.handled) expected.push_back("handle " + c.method + " " + c.target.substr(0, c.target.find('?')));
    expected.push_back("disconnect 127.0.0.1");
    auto entries = journal.entries();
    EXPECT_EQ(std::vector<std::string>(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()),
              expected);
  }
  // A request refused unread is no connection of the handler's.
  size_t before = journal.entries().size();
  RawHttpConnection bad(port);
  ASSERT_TRUE(bad.send("GET / HTTP/1.1\r\nFolded: a\r\n b\r\n\r\n"));
  std::string raw;
  EXPECT_TRUE(bad.readUntilClosed(5000, raw));
  EXPECT_EQ(parseHttpReply(raw).status, 400);
  EXPECT_EQ(parseHttpReply(raw).header("Server"), "Test");
  EXPECT_EQ(journal.entries().size(), before);
}

TEST(HttpListenerTest, AFailedEndpointLeavesNothingBound) {
  // A port free a moment ago, and one in use.
  auto freePort = [] {
    HttpListener probe("Probe", nullptr, nullptr, nullptr);
    probe.activate(kLoopback);
    return probe.boundPorts()[0];
  };
  uint16_t free = freePort();
  HttpListener busy("Busy", nullptr, nullptr, nullptr);
  busy.activate(kLoopback);
  uint16_t taken = busy.boundPorts()[0];

  HttpListener listener("Test", nullptr, nullptr, nullptr);
  try {
    listener.activate({{"127.0.0.1", free, {}}, {"127.0.0.1", taken, {}}});
    FAIL() << "bound a port in use";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not bind socket 127.0.0.1:" + std::to_string(taken) + ". Address already in use");
  }
  EXPECT_FALSE(listener.active());
  EXPECT_TRUE(listener.boundPorts().empty());
  listener.activate({{"127.0.0.1", free, {}}});  // the first endpoint was let go
  EXPECT_EQ(listener.boundPorts(), std::vector<uint16_t>{free});
}

TEST(HttpListenerTest, AStopDoesNotWaitForABlockedHandler) {
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int entered = 0, finished = 0;
  {
    HttpListener listener(
        "Test",
        [&](const HttpRequest& request, HttpAnswer& answer) {
          std::unique_lock lock(mutex);
          ++entered;
          changed.notify_all();
          if (request.document == "/block") changed.wait(lock, [&] { return release; });
          ++finished;
          answer.body = "done";
        },
        nullptr, nullptr);
    listener.activate(kLoopback);
    RawHttpConnection waiting(listener.boundPorts()[0]);
    ASSERT_TRUE(waiting.send("GET /block HTTP/1.1\r\n\r\n"));
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered == 1; }));
    }
    Clock::time_point start = Clock::now();
    listener.deactivate();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(listener.active());
    std::string raw;
    EXPECT_TRUE(waiting.readUntilClosed(5000, raw));
    EXPECT_EQ(raw, "") << "the blocked handler's connection got an answer";

    // Served again after the stop, by the other handler threads.
    listener.activate(kLoopback);
    HttpReply r = httpCall(listener.boundPorts()[0], {"GET", "/other", {}, "", ""});
    EXPECT_EQ(r.body, "done");
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
  }  // the listener's end waits for the released handler
  EXPECT_EQ(finished, 2);
}

}  // namespace
}  // namespace parlo::http
