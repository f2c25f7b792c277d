// The HTTP listener with handlers of the test's own: which methods reach the
// handler (on the handler threads or on the I/O thread), the connection
// events around it, the blocking test choosing the thread, a failed bind,
// and a stop that does not wait for a handler that blocks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// Every request handled on the handler threads (no blocking test), or every
// one on the I/O thread (a test that finds none may block).
class HttpListenerPlacementTest : public ::testing::TestWithParam<bool> {
 protected:
  static HttpListener::BlockingTest blockingTest() {
    if (!GetParam()) return nullptr;
    return [](const HttpRequest&) { return false; };
  }
};

INSTANTIATE_TEST_SUITE_P(HandlerThreadsOrIoThread, HttpListenerPlacementTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& placement) {
                           return placement.param ? "OnTheIoThread" : "OnTheHandlerThreads";
                         });

TEST_P(HttpListenerPlacementTest, MethodsReachTheHandlerBetweenTheConnectionEvents) {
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
      [&journal](const std::string& ip, uint16_t) { journal.add("disconnect " + ip); }, blockingTest());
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

// Held handler threads: requests that may block wait until released.
class HandlerGate {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool waitUntilHolding(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool open_ = false;
};

TEST(HttpListenerTest, TheBlockingTestChoosesTheHandlersThread) {
  // The handler answers with the thread it ran on: "io" for the thread of
  // the connection events (the I/O thread), "pool" for any other.
  std::mutex mutex;
  std::thread::id ioThread;
  HandlerGate gate;
  HttpListener listener(
      "Test",
      [&](const HttpRequest& request, HttpAnswer& answer) {
        if (request.document == "/hold") gate.hold();
        std::lock_guard lock(mutex);
        answer.body = std::this_thread::get_id() == ioThread ? "io" : "pool";
      },
      [&](const std::string&, uint16_t) {
        std::lock_guard lock(mutex);
        ioThread = std::this_thread::get_id();
      },
      nullptr,
      [](const HttpRequest& request) {
        if (request.document == "/undecided") throw std::runtime_error("no verdict");
        return request.document == "/slow" || request.document == "/hold";
      });
  listener.activate(kLoopback);
  const uint16_t port = listener.boundPorts()[0];
  struct {
    std::string target, thread;
  } cases[] = {
      {"/quick", "io"},
      {"/quick?a=1", "io"},
      {"/slow", "pool"},
      {"/undecided", "pool"},  // a test that throws: the handler threads are safe for any request
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(httpCall(port, {"GET", c.target, {}, "", ""}).body, c.thread);
  }

  // With more held requests than there are handler threads, quick ones are
  // still answered; the held ones once released.
  constexpr int kHeld = 8;
  std::vector<std::unique_ptr<RawHttpConnection>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<RawHttpConnection>(port));
    ASSERT_TRUE(held.back()->send("GET /hold HTTP/1.1\r\n\r\n"));
  }
  ASSERT_TRUE(gate.waitUntilHolding(1));
  EXPECT_TRUE(listener.active());
  EXPECT_FALSE(listener.handlersIdle());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(httpCall(port, {"GET", "/quick", {}, "", ""}).body, "io");
  gate.open();
  for (auto& connection : held) {
    std::string raw;
    EXPECT_TRUE(connection->readUntilClosed(10000, raw));
    EXPECT_EQ(parseHttpReply(raw).body, "pool");
  }
}

}  // namespace
}  // namespace parlo::http
