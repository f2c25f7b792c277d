// Both HTTP servers (the file server and the administration server) under
// clients that cost them without asking anything: thousands of idle
// connections and a few that drip their request head a byte at a time do
// not keep a real request waiting, nor add threads; a huge request body is
// refused from its announced length without the server's memory growing; one
// address holds only so many connections; and the administration server
// closes connections from addresses off its white list at accept.
#include <arpa/inet.h>
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/AdminHttpServer.h"
#include "core/Sanitizers.h"
#include "support/AdminTool.h"
#include "support/HttpTestClient.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The entries of a /proc folder of this process ("fd", "task"): the server
// runs in this process, so these are its descriptors and its threads.
size_t countOfProcEntries(const char* folder) {
  size_t n = 0;
  for (auto& entry : fs::directory_iterator(std::string("/proc/self/") + folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The idle connections need two descriptors each in this process (the
// server's end) and the crowd's child: as many as the hard limit allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Connections that connect and then say nothing, held by a child process
// (its own descriptor table, so that this process holds only the server's
// ends), from the source addresses 127.1.0.1 to 127.1.0.200 so that the
// per-address cap refuses none of them.
class IdleCrowd {
 public:
  static constexpr int kAddresses = 200;

  IdleCrowd(uint16_t port, int count) {
    std::vector<sockaddr_in> sources(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      sources[static_cast<size_t>(i)].sin_family = AF_INET;
      sources[static_cast<size_t>(i)].sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (1u + i % kAddresses));
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      // Only system calls from here on: the parent has other threads.
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      for (int fd = 3; fd < static_cast<int>(limit.rlim_cur); ++fd)  // the server's descriptors stay the server's
        if (fd != ready[1] && fd != stop[0]) ::close(fd);
      int connected = 0;
      for (auto& source : sources) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
          ++connected;
      }
      (void)!::write(ready[1], &connected, sizeof connected);
      char byte;
      (void)!::read(stop[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stopFd_ = stop[1];
    if (child_ < 0 || ::read(ready[0], &connected_, sizeof connected_) != sizeof connected_) connected_ = 0;
    ::close(ready[0]);
  }
  ~IdleCrowd() {
    if (stopFd_ >= 0) ::close(stopFd_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  IdleCrowd(const IdleCrowd&) = delete;
  IdleCrowd& operator=(const IdleCrowd&) = delete;
  int connected() const { return connected_; }

 private:
  pid_t child_ = -1;
  int stopFd_ = -1;
  int connected_ = 0;
};

// Clients from 127.2.0.1 up that send their request head one byte at a
// time, a byte every 200 ms, until they are destroyed.
class DrippingClients {
 public:
  DrippingClients(uint16_t port, int count) {
    for (int i = 0; i < count; ++i)
      clients_.push_back(std::make_unique<RawHttpConnection>(port, 0, "127.2.0." + std::to_string(i + 1)));
    thread_ = std::thread([this] {
      const std::string head = "GET /?action=echo1&slow=1 HTTP/1.1\r\nHost: x\r\n";
      for (size_t at = 0; !done_; at = (at + 1) % head.size()) {
        for (auto& c : clients_) c->send(head.substr(at, 1));
        std::this_thread::sleep_for(milliseconds(200));
      }
    });
  }
  ~DrippingClients() {
    done_ = true;
    thread_.join();
  }

 private:
  std::vector<std::unique_ptr<RawHttpConnection>> clients_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

enum class Server { File, Admin };

// A module with the file server and the administration server running (the
// administrators' white list empty: every address may use it).
class BothServers {
 public:
  explicit BothServers(const std::string& httpAttributes = "maxDocLength=\"64\"",
                       const std::string& adminWhiteList = "")
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                          httpSection(httpAttributes)),
               "", {}, {{"admin.config", adminConfig(adminWhiteList)}}) {
    fs::create_directories(server.home().path() / "www");
    server.startHttpServer();
  }
  uint16_t port(Server which) {
    return which == Server::File ? server.httpPort() : server.module().adminServer().boundPorts().front();
  }
  // A real request of each server: an echo, or the administration server's login.
  HttpReply realRequest(Server which, const std::string& sourceIp = "") {
    std::string target = which == Server::File ? "/?action=echo1" : "/?action=login&user=root&password=rootpass1";
    return httpCall(port(which), {"GET", target, {}, "", sourceIp});
  }
  static bool answered(const HttpReply& r) { return r.ok && r.status == 200 && !r.body.empty(); }

  TestServer server;
};

std::string nameOf(Server which) { return which == Server::File ? "FileServer" : "AdminServer"; }

struct CrowdCase {
  Server server;
  int connections;
};

class HttpSlowClientsTest : public ::testing::TestWithParam<CrowdCase> {};

// Idle connections need nothing from the server but a descriptor and a
// deadline: a real request is answered within a second beside them, and the
// server's threads stay as they were.
TEST_P(HttpSlowClientsTest, ARealRequestIsAnsweredBesideIdleAndDrippingConnections) {
  raiseDescriptorLimit();
  const CrowdCase c = GetParam();
  BothServers servers;
  const uint16_t port = servers.port(c.server);
  ASSERT_TRUE(BothServers::answered(servers.realRequest(c.server)));
  DrippingClients dripping(port, 8);
  const size_t threadsBefore = countOfProcEntries("task");
  const size_t descriptorsBefore = countOfProcEntries("fd");
  IdleCrowd idle(port, c.connections);
  ASSERT_EQ(idle.connected(), c.connections);
  // Until the server has taken every one of them in (one descriptor each).
  const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
  while (countOfProcEntries("fd") < descriptorsBefore + static_cast<size_t>(c.connections) && Clock::now() < until)
    std::this_thread::sleep_for(milliseconds(50));
  ASSERT_GE(countOfProcEntries("fd"), descriptorsBefore + static_cast<size_t>(c.connections));
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    HttpReply r = servers.realRequest(c.server);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    EXPECT_TRUE(BothServers::answered(r)) << "request " << i;
    EXPECT_LT(took, milliseconds(1000)) << "request " << i;
  }
  EXPECT_EQ(countOfProcEntries("task"), threadsBefore) << "threads with " << c.connections << " connections open";
}

// Under ThreadSanitizer every descriptor and socket call is tracked and the
// whole run is many times slower: the large crowd is a quarter as large
// there, still far more connections than threads.
INSTANTIATE_TEST_SUITE_P(Crowds, HttpSlowClientsTest,
                         ::testing::Values(CrowdCase{Server::File, 2000}, CrowdCase{Server::Admin, 2000},
                                           CrowdCase{Server::File, kThreadSanitizer ? 2500 : 10000},
                                           CrowdCase{Server::Admin, kThreadSanitizer ? 2500 : 10000}),
                         [](const ::testing::TestParamInfo<CrowdCase>& p) {
                           return nameOf(p.param.server) + std::to_string(p.param.connections);
                         });

// A POST that announces a body of 512 MiB and sends it (a stream of
// chunks as well) is refused with 413 while the server holds none of it.
class HttpLargeBodyTest : public ::testing::TestWithParam<Server> {};

// Sends `head`, then `piece` over and over, reading the answer meanwhile,
// and goes on sending after the answer until the server closes the
// connection for good (or `total` bytes went); returns what it answered.
std::string postHuge(uint16_t port, const std::string& head, const std::string& piece, uint64_t total) {
  RawHttpConnection c(port);
  if (!c.connected() || !c.send(head)) return "<no connection>";
  std::string received;
  bool answerEnded = false;
  char buffer[4096];
  uint64_t sent = 0;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until && (sent < total || !answerEnded)) {
    pollfd p{c.fd(), static_cast<short>((answerEnded ? 0 : POLLIN) | (sent < total ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (!answerEnded && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
      if (n == 0) answerEnded = true;  // the server is done writing; it still reads
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // reset
    }
    if ((p.revents & POLLOUT) && sent < total) {
      ssize_t n = ::send(c.fd(), piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<uint64_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // closed for good
    }
    if ((p.revents & (POLLHUP | POLLERR)) && answerEnded) break;
  }
  return received;
}

TEST_P(HttpLargeBodyTest, A512MiBBodyIsRefusedWithoutBeingHeld) {
  BothServers servers;
  const uint16_t port = servers.port(GetParam());
  constexpr uint64_t kHuge = 512ull * 1024 * 1024;
  const std::string piece(64 * 1024, 'a');
  const std::string chunk = "10000\r\n" + piece + "\r\n";
  const long rssBefore = statusKiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak RSS starts again from the current
  std::string lengthAnswers[2], chunkedAnswer;
  {
    std::vector<std::thread> posts;
    for (auto& answer : lengthAnswers)
      posts.emplace_back([&] {
        answer = postHuge(port,
                          "POST /?action=echo1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
                          "\r\nContent-Length: " + std::to_string(kHuge) + "\r\n\r\n",
                          piece, kHuge);
      });
    posts.emplace_back([&] {
      chunkedAnswer = postHuge(port, "POST /?action=echo1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                               chunk, kHuge);
    });
    for (auto& t : posts) t.join();
  }
  const long peakGrowthKiB = statusKiB("VmHWM") - rssBefore;
  for (const std::string& answer : {lengthAnswers[0], lengthAnswers[1], chunkedAnswer}) {
    HttpReply r = parseHttpReply(answer);
    EXPECT_EQ(r.status, 413) << answer.substr(0, 200);
    EXPECT_NE(r.header("Server"), "<none>");
  }
  // The test's own threads and buffers are in this figure too; under
  // ThreadSanitizer each thread also brings its own shadow state (16 MiB was
  // seen), still far below the 512 MiB that a body read whole would cost.
  const long boundKiB = (kThreadSanitizer ? 64 : 8) * 1024;
  EXPECT_LT(peakGrowthKiB, boundKiB) << "the process grew by " << peakGrowthKiB << " KiB";
  EXPECT_TRUE(BothServers::answered(servers.realRequest(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(BothServers, HttpLargeBodyTest, ::testing::Values(Server::File, Server::Admin),
                         [](const ::testing::TestParamInfo<Server>& p) { return nameOf(p.param); });

// Whether the server closes the connection, without a byte, within `ms`.
bool closedSilently(RawHttpConnection& c, int ms) {
  std::string received;
  return c.readUntilClosed(ms, received) && received.empty();
}

// One address holds at most the cap of connections on the file server (64
// unless the configuration says otherwise; 0 lifts it); the next one is closed
// at accept while other addresses are served.
TEST(HttpPerAddressCapTest, OneAddressHoldsOnlyTheCap) {
  struct Case {
    std::string attribute;
    int cap;  // 0: none; then 100 connections all stay
  } cases[] = {{"", 64}, {" maxConnectionsPerAddress=\"3\"", 3}, {" maxConnectionsPerAddress=\"0\"", 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    BothServers servers("maxDocLength=\"64\"" + c.attribute);
    const uint16_t port = servers.port(Server::File);
    std::vector<std::unique_ptr<RawHttpConnection>> held;
    for (int i = 0; i < (c.cap ? c.cap : 100); ++i) {
      held.push_back(std::make_unique<RawHttpConnection>(port, 0, "127.3.0.1"));
      ASSERT_TRUE(held.back()->connected());
    }
    RawHttpConnection oneMore(port, 0, "127.3.0.1");
    ASSERT_TRUE(oneMore.connected());
    EXPECT_EQ(closedSilently(oneMore, c.cap ? 3000 : 500), c.cap != 0);
    EXPECT_TRUE(BothServers::answered(servers.realRequest(Server::File, "127.3.0.2")));
    EXPECT_EQ(BothServers::answered(servers.realRequest(Server::File, "127.3.0.1")), c.cap == 0);
  }
}

// The administration server's white list is checked at accept: a connection
// from another address is closed before anything is read, and the log gets a
// line for it, though not one for each of a flood of them.
TEST(HttpAdminWhiteListAtAcceptTest, UnlistedAddressesAreClosedAtAcceptWithARateLimitedLine) {
  BothServers servers("maxDocLength=\"64\"", "<ip>127.0.0.2</ip>");
  const uint16_t port = servers.port(Server::Admin);
  constexpr int kRefused = 40;
  for (int i = 0; i < kRefused; ++i) {
    RawHttpConnection c(port);  // from 127.0.0.1
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(closedSilently(c, 3000)) << "connection " << i;
  }
  EXPECT_TRUE(BothServers::answered(servers.realRequest(Server::Admin, "127.0.0.2")));
  const std::string log = servers.server.logText("Server-");
  size_t lines = 0;
  for (size_t at = log.find("\tHttp disconnect white-list admin: 127.0.0.1\r\n"); at != std::string::npos;
       at = log.find("\tHttp disconnect white-list admin: 127.0.0.1\r\n", at + 1))
    ++lines;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 10u);
}

}  // namespace
}  // namespace parlo::test
