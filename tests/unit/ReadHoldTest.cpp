// Holding a connection's reading while its handler waits for an answer from
// another thread, over a real TcpServer on 127.0.0.1 with XML-socket and
// WebSocket clients: the held messages come later, in order, one handler run
// at a time; other connections are served meanwhile; a connection that ends
// while held ends once. And work posted to the I/O pool by other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/TcpServer.h"
#include "support/Eventually.h"
#include "support/WebSocketClient.h"
#include "support/WireClient.h"

namespace parlo::net {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Resumes connections from a thread of its own, each after its delay.
class DelayedResumer {
 public:
  DelayedResumer() : thread_([this] { run(); }) {}
  ~DelayedResumer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void after(std::chrono::microseconds delay, std::shared_ptr<Connection> connection) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due_.emplace(std::chrono::steady_clock::now() + delay, std::move(connection));
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        changed_.wait_until(lock, first->first);
        continue;
      }
      std::shared_ptr<Connection> connection = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      connection->resumeReading();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<Connection>> due_;  // guarded by mutex_
  bool stop_ = false;                                                                      // guarded by mutex_
  std::thread thread_;
};

// What the handler saw of one connection.
struct Record : ConnectionSession {
  std::atomic<int> running{0};  // handler runs under way
  std::mutex mutex;
  std::vector<std::string> messages;  // guarded by mutex
  int disconnects = 0;                // guarded by mutex
};

Record& recordOf(const Connection& c) { return *static_cast<Record*>(c.session()); }

// Messages tell the handler what to do: "hold:…" holds the reading and a
// DelayedResumer resumes it after a random delay; "race:…" holds it and has
// another thread resume it before onMessage returns; "wait:…" holds it until
// the test resumes it. Every message is echoed back.
class HoldingHandler : public ConnectionHandler {
 public:
  std::shared_ptr<Connection> createConnection(int fd, int) override {
    auto c = std::make_shared<Connection>(fd, server->flusher(), 0);
    c->attachSession(std::make_unique<Record>());
    return c;
  }
  void onConnect(const std::shared_ptr<Connection>& c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(c);
  }
  void onMessage(const std::shared_ptr<Connection>& c, std::string& message) override {
    Record& r = recordOf(*c);
    if (r.running.fetch_add(1) != 0) overlaps_.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.messages.push_back(message);
    }
    c->enqueue(message + std::string(1, '\0'));
    std::string_view kind = std::string_view(message).substr(0, message.find(':'));
    if (kind == "hold") {
      c->pauseReading();
      resumer_.after(std::chrono::microseconds(delay()), c);
    } else if (kind == "race") {
      c->pauseReading();
      std::thread([c] { c->resumeReading(); }).join();
    } else if (kind == "wait") {
      c->pauseReading();
    }
    r.running.fetch_sub(1);
  }
  void onDisconnect(const std::shared_ptr<Connection>& c) override {
    Record& r = recordOf(*c);
    if (r.running.fetch_add(1) != 0) overlaps_.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      ++r.disconnects;
    }
    r.running.fetch_sub(1);
  }
  size_t maxMessageLength(const Connection&) const override { return 0; }
  const WebSocketOptions& webSocketOptions() const override { return options_; }
  void onWebSocketOpen(const std::shared_ptr<Connection>&, const ws::HandshakeResult&) override {}
  void onWebSocketRefused(const std::shared_ptr<Connection>&, const std::string&) override {}

  // The connections in the order admitted.
  std::vector<std::shared_ptr<Connection>> connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }
  static std::vector<std::string> messages(const Connection& c) {
    Record& r = recordOf(c);
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.messages;
  }
  static int disconnects(const Connection& c) {
    Record& r = recordOf(c);
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.disconnects;
  }
  int overlaps() const { return overlaps_.load(); }

  TcpServer* server = nullptr;

 private:
  int delay() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::uniform_int_distribution<int>(0, 3000)(random_);
  }

  WebSocketOptions options_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;  // guarded by mutex_
  std::minstd_rand random_{std::random_device{}()};       // guarded by mutex_
  std::atomic<int> overlaps_{0};
  DelayedResumer resumer_;
};

// A masked client frame (payloads under 126 bytes).
std::string maskedFrame(uint8_t first, const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(first);
  frame += static_cast<char>(0x80 | payload.size());
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return frame;
}

enum class Framing { XmlSocket, WebSocket };

class ReadHoldTest : public ::testing::TestWithParam<Framing> {
 protected:
  void SetUp() override {
    size_t threads = 1;
    if (const char* env = std::getenv("PARLO_TEST_IO_THREADS")) threads = std::strtoul(env, nullptr, 10);
    server_ = std::make_unique<TcpServer>(handler_, threads, 0);
    handler_.server = server_.get();
    server_->setEndpoints({Endpoint{"127.0.0.1", 0, EndpointKind::Both}}, 20);
    server_->activate();
    port_ = server_->boundPorts().at(0);
  }
  // The clients of a test have gone with it: the server ends their
  // connections before it goes (it frees a connection when it ends it).
  void TearDown() override { EXPECT_TRUE(eventually([&] { return server_->liveConnections() == 0; }, 6s)); }

  std::unique_ptr<test::WireClient> connect() {
    if (GetParam() == Framing::XmlSocket) return std::make_unique<test::WireClient>(port_);
    auto client = std::make_unique<test::WebSocketClient>(port_);
    EXPECT_TRUE(client->open());
    return client;
  }
  // The messages, each with its NUL, in one write: as they are, or as the
  // payloads of WebSocket frames cut at other places than the messages.
  void sendAtOnce(test::WireClient& client, const std::vector<std::string>& messages) {
    std::string stream;
    for (auto& m : messages) stream += m + std::string(1, '\0');
    if (GetParam() == Framing::XmlSocket) return client.sendRaw(stream);
    std::string frames;
    constexpr size_t kPiece = 37;
    for (size_t at = 0; at < stream.size(); at += kPiece) {
      bool last = at + kPiece >= stream.size();
      uint8_t opcode = at == 0 ? ws::kBinary : ws::kContinuation;
      frames += maskedFrame(static_cast<uint8_t>((last ? 0x80 : 0) | opcode), stream.substr(at, kPiece));
    }
    client.sendRaw(frames);
  }
  // The connection the server admitted as the n-th.
  std::shared_ptr<Connection> admitted(size_t n) {
    std::shared_ptr<Connection> c;
    eventually([&] {
      auto all = handler_.connections();
      if (all.size() > n) c = all[n];
      return c != nullptr;
    });
    return c;
  }
  bool received(const Connection& c, size_t count) {
    return eventually([&] { return HoldingHandler::messages(c).size() >= count; });
  }

  HoldingHandler handler_;
  std::unique_ptr<TcpServer> server_;
  uint16_t port_ = 0;
};

TEST_P(ReadHoldTest, HeldMessagesComeInOrderOneRunAtATime) {
  // Two senders at once, each with holds resumed at random moments and
  // resumes that come before the holding call has returned.
  constexpr int kMessages = 400;
  std::vector<std::string> sent;
  for (int i = 0; i < kMessages; ++i) {
    std::string text = std::to_string(i) + std::string(static_cast<size_t>(i % 13), 'x');
    sent.push_back(i % 7 == 3 ? "hold:" + text : i % 11 == 5 ? "race:" + text : text);
  }
  auto first = connect();
  auto second = connect();
  auto a = admitted(0);
  auto b = admitted(1);
  sendAtOnce(*first, sent);
  sendAtOnce(*second, sent);
  ASSERT_TRUE(received(*a, sent.size()));
  ASSERT_TRUE(received(*b, sent.size()));
  EXPECT_EQ(HoldingHandler::messages(*a), sent);
  EXPECT_EQ(HoldingHandler::messages(*b), sent);
  EXPECT_EQ(handler_.overlaps(), 0);
  // Reading goes on as before once the holds are over.
  first->send("after");
  EXPECT_EQ(first->receiveUntil("after"), "after");
}

TEST_P(ReadHoldTest, OthersAreServedWhileOneIsHeldAndItsSocketIsNotRead) {
  auto held = connect();
  auto other = connect();
  auto c = admitted(0);
  admitted(1);
  sendAtOnce(*held, {"wait:1", "2", "3"});
  ASSERT_TRUE(received(*c, 1));
  held->send("4");  // arrives while held: stays in the socket
  for (int i = 0; i < 20; ++i) {
    other->send("m" + std::to_string(i));
    EXPECT_EQ(other->receiveUntil("m" + std::to_string(i)), "m" + std::to_string(i));
  }
  EXPECT_EQ(HoldingHandler::messages(*c), std::vector<std::string>{"wait:1"});
  c->resumeReading();
  ASSERT_TRUE(received(*c, 4));
  EXPECT_EQ(HoldingHandler::messages(*c), (std::vector<std::string>{"wait:1", "2", "3", "4"}));
  c->resumeReading();  // no hold: nothing happens
  held->send("5");
  EXPECT_EQ(held->receiveUntil("5"), "5");
  EXPECT_EQ(handler_.overlaps(), 0);
}

// How a held connection ends.
enum class End { ServerClose, Abort, ServerStop, ClientCloseThenResume };

TEST_P(ReadHoldTest, AConnectionEndingWhileHeldEndsOnce) {
  for (End end : {End::ServerClose, End::Abort, End::ServerStop, End::ClientCloseThenResume}) {
    SCOPED_TRACE(static_cast<int>(end));
    if (!server_->active()) server_->activate();
    port_ = server_->boundPorts().at(0);
    size_t before = handler_.connections().size();
    auto client = connect();
    auto c = admitted(before);
    ASSERT_TRUE(c);
    sendAtOnce(*client, {"wait:1", "2"});
    ASSERT_TRUE(received(*c, 1));
    switch (end) {
      case End::ServerClose:
        c->closeAfterFlush();
        break;
      case End::Abort:
        c->abort();
        break;
      case End::ServerStop:
        // As the application stops its socket server: no more admissions,
        // every connection closed after its queue.
        server_->deactivate();
        for (auto& each : handler_.connections()) each->closeAfterFlush();
        break;
      case End::ClientCloseThenResume:
        client.reset();
        std::this_thread::sleep_for(50ms);
        c->resumeReading();
        break;
    }
    // Within the drain time of a WebSocket client that does not answer the close.
    EXPECT_TRUE(eventually([&] { return server_->liveConnections() == 0; }, 6s));
    EXPECT_EQ(HoldingHandler::disconnects(*c), 1);
    std::vector<std::string> expected{"wait:1"};
    if (end == End::ClientCloseThenResume) expected.push_back("2");  // received before the client left
    EXPECT_EQ(HoldingHandler::messages(*c), expected);
    c->resumeReading();  // after the end: nothing happens
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(HoldingHandler::disconnects(*c), 1);
    EXPECT_EQ(HoldingHandler::messages(*c), expected);
  }
  EXPECT_EQ(handler_.overlaps(), 0);
}

// Work posted to the I/O pool from other threads runs one task at a time,
// each poster's tasks in the order posted, whichever I/O thread takes them.
TEST(PostedWorkTest, TasksRunOneAtATimeInTheOrderPosted) {
  HoldingHandler handler;
  TcpServer pool(handler, 4, 0);
  constexpr int kTasks = 5000;
  std::atomic<int> running{0}, overlaps{0}, done{0};
  std::vector<int> seen[2];  // written by the tasks alone, one at a time
  auto poster = [&](int who) {
    for (int i = 0; i < kTasks; ++i)
      pool.post([&, who, i] {
        if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
        seen[who].push_back(i);
        running.fetch_sub(1);
        done.fetch_add(1);
      });
  };
  std::thread first(poster, 0), second(poster, 1);
  first.join();
  second.join();
  ASSERT_TRUE(eventually([&] { return done.load() == 2 * kTasks; }, 10s));
  EXPECT_EQ(overlaps.load(), 0);
  for (const std::vector<int>& s : seen) {
    EXPECT_EQ(s.size(), static_cast<size_t>(kTasks));
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Framings, ReadHoldTest, ::testing::Values(Framing::XmlSocket, Framing::WebSocket),
                         [](const auto& param) { return param.param == Framing::XmlSocket ? "XmlSocket" : "WebSocket"; });

}  // namespace
}  // namespace parlo::net
