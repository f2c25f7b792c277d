// How the HTTP file server serves its connections: thousands of idle or
// dripping connections hold up no real request, nor does a large download
// the client does not take, a stop ends downloads in flight at once, and a
// body over its limit is refused from its length without being read.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class HttpServingTest : public ::testing::Test {
 protected:
  HttpServingTest()
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                          httpSection("maxDocLength=\"65536\""))) {
    fs::create_directories(server.home().path() / "www");
    server.startHttpServer();
  }
  TestServer server;
};

TEST_F(HttpServingTest, IdleAndDrippingConnectionsHoldUpNoRealRequest) {
  constexpr int kIdle = 2000, kDripping = 8;
  // Both ends of every connection are in this process.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t needed = 2 * (kIdle + kDripping) + 256;
  if (files.rlim_cur < needed) {
    files.rlim_cur = std::min(needed, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < needed) GTEST_SKIP() << "needs " << needed << " descriptors, " << files.rlim_max << " allowed";

  // From other addresses than the real requests' (127.0.0.1), 50 an address:
  // under the per-address cap.
  std::vector<std::unique_ptr<RawHttpConnection>> idle, dripping;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawHttpConnection>(server.httpPort(), 0, "127.4.0." + std::to_string(1 + i % 40)));
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
  }
  for (int i = 0; i < kDripping; ++i) {
    dripping.push_back(std::make_unique<RawHttpConnection>(server.httpPort(), 0, "127.4.1.1"));
    ASSERT_TRUE(dripping.back()->connected());
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    const std::string head = "GET /?action=echo1&drip=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (size_t at = 0; !done && at < head.size(); ++at) {
      for (auto& c : dripping) c->send(head.substr(at, 1));
      for (int tick = 0; tick < 10 && !done; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all accepted and read from
  for (int i = 0; i < 3; ++i) {
    Clock::time_point start = Clock::now();
    HttpReply r = httpGet(server.httpPort(), "/?action=echo2&i=" + std::to_string(i));
    EXPECT_LT(secondsSince(start), 1.0) << "request " << i;
    EXPECT_EQ(r.body, "action=echo2&i=" + std::to_string(i));
  }
  done = true;
  drip.join();
}

TEST_F(HttpServingTest, ADownloadTheClientDoesNotTakeHoldsUpNoOtherRequest) {
  std::string large(32 * 1024 * 1024, 'd');
  server.home().write("www/large.zip", large);
  server.home().write("www/small.xml", "<small/>");
  RawHttpConnection reader(server.httpPort(), 4096);  // takes little, and reads nothing for now
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(reader.send("GET /?action=getzip&file=large.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  pollfd ready{reader.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);  // the answer is under way
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(httpGet(server.httpPort(), "/?action=getxml&file=small.xml").body, "<small/>");
    EXPECT_EQ(httpGet(server.httpPort(), "/?action=echo2&i=" + std::to_string(i)).body,
              "action=echo2&i=" + std::to_string(i));
  }
  // Taken at last, it arrives whole.
  std::string received;
  ASSERT_TRUE(reader.readUntilClosed(30000, received));
  HttpReply r = parseHttpReply(received);
  EXPECT_EQ(r.header("Content-Length"), std::to_string(large.size()));
  EXPECT_TRUE(r.body == large) << "a body of " << r.body.size() << " bytes";
}

TEST_F(HttpServingTest, AStopEndsADownloadInFlight) {
  std::string large(32 * 1024 * 1024, 'z');
  server.home().write("www/large.zip", large);
  RawHttpConnection reader(server.httpPort(), 4096);  // takes little, and reads nothing for now
  ASSERT_TRUE(reader.connected());
  ASSERT_TRUE(reader.send("GET /?action=getzip&file=large.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The answer is under way: its first bytes are here.
  pollfd ready{reader.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);
  char first[17];
  ASSERT_EQ(::recv(reader.fd(), first, sizeof first, MSG_WAITALL), 17);
  EXPECT_EQ(std::string(first, sizeof first), "HTTP/1.1 200 OK\r\n");

  Clock::time_point stopping = Clock::now();
  server.stopHttpServer();
  EXPECT_LT(secondsSince(stopping), 2.0) << "the stop waited for the download";
  std::string received;
  EXPECT_TRUE(reader.readUntilClosed(5000, received)) << "the connection stayed open";
  EXPECT_LT(secondsSince(stopping), 5.0);
  EXPECT_LT(received.size(), large.size());
}

TEST_F(HttpServingTest, ABodyOverItsLimitIsRefusedFromItsLength) {
  struct {
    std::string name;
    std::string request;
  } cases[] = {
      {"512 MiB announced, none sent",
       "POST /?action=echo1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 536870912\r\n\r\n"},
      {"the same, waiting for 100 Continue",
       "POST /?action=echo1 HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
       "Content-Length: 536870912\r\n\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpConnection client(server.httpPort());
    ASSERT_TRUE(client.send(c.request));
    std::string raw;
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(client.readUntilClosed(5000, raw));
    EXPECT_LT(secondsSince(start), 2.0);
    HttpReply r = parseHttpReply(raw);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.header("Server"), "Web Parlo");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.body, "");
  }
  // A body of exactly the limit is served.
  const std::string body = "action=echo2&v=" + std::string(1024 * 1024 - 15, 'v');
  HttpReply ok = httpCall(server.httpPort(), {"POST", "/", {}, body, ""});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, body);
}

TEST_F(HttpServingTest, AHeadThatTakesTooLongEndsItsConnection) {
  // One byte a second: the deadline is for the whole head, not per byte.
  RawHttpConnection slow(server.httpPort());
  ASSERT_TRUE(slow.connected());
  Clock::time_point start = Clock::now();
  std::string head = "GET /?action=echo1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(64, 'p');
  bool closed = false;
  for (size_t at = 0; at < head.size() && !closed; ++at) {
    closed = !slow.send(head.substr(at, 1));
    std::string received;
    closed = closed || slow.readUntilClosed(1000, received);
  }
  double after = secondsSince(start);
  EXPECT_TRUE(closed);
  EXPECT_GT(after, 9.0);
  EXPECT_LT(after, 20.0);
}

}  // namespace
}  // namespace parlo::test
