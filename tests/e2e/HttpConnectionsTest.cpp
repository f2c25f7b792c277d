// The HTTP file server under many connections: clients at once each get
// their own answer and their connect and disconnect lines, clients that
// never finish their request hold up no one else, and a large file arrives
// whole.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;

// Counts without overlap, since each search resumes behind the whole match: "aa" in "aaaa" gives
// 2. The piece must not be empty, or the search would find the same position forever.
size_t countOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// A connection that sends the start of a request and nothing more.
class StalledClient {
 public:
  // Never throws: a failed socket, connect or send leaves connected_ false, which the test has to
  // check.
  explicit StalledClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 15 bytes stop inside the request line, so the server sees neither a line end nor the end
    // of the head. MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead
    // of a signal that ends the test process.
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::send(fd_, "GET /?action=ec", 15, MSG_NOSIGNAL) == 15;
  }
  ~StalledClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  StalledClient(const StalledClient&) = delete;
  StalledClient& operator=(const StalledClient&) = delete;
  bool connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

class HttpConnectionsTest : public ::testing::Test {
 protected:
  HttpConnectionsTest()
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                          httpSection("maxDocLength=\"8192\""))) {
    // The tests write their files below www, so the directory is made before the server starts.
    fs::create_directories(server.home().path() / "www");
    server.startHttpServer();
  }
  TestServer server;
};

TEST_F(HttpConnectionsTest, ClientsAtOnceEachGetTheirAnswerAndTheirLines) {
  const std::string xml = "<rooms>" + std::string(900, 'r') + "</rooms>";
  server.home().write("www/rooms.xml", xml);
  constexpr int kClients = 12, kEach = 10;
  // The client threads only count mismatches here; the main thread checks the sum after joining
  // them.
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  // Each thread takes its own copy of c, because the loop changes it. The rest is captured by
  // reference and outlives the threads, which are joined below.
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        std::string n = std::to_string(c) + "-" + std::to_string(i);
        // Odd sums fetch the file, even ones echo, so both kinds run side by side: client 0 starts
        // with n=0-0 and then asks for the file. Each n is unique, so an answer given to the wrong
        // client shows. ROOMS.xml must find rooms.xml despite the case.
        HttpReply r = (c + i) % 2 ? httpGet(server.httpPort(), "/?action=getxml&file=ROOMS.xml")
                                  : httpGet(server.httpPort(), "/?action=echo2&n=" + n);
        std::string expected = (c + i) % 2 ? xml : "action=echo2&n=" + n;
        if (!r.ok || r.status != 200 || r.body != expected) ++wrong;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Once stopped, every connection's lines are posted.
  server.stopHttpServer();
  std::string log = server.logText("Server-");
  EXPECT_EQ(countOf(log, "\tConnect http: ip=127.0.0.1\r\n"), size_t{kClients * kEach});
  EXPECT_EQ(countOf(log, "\tDisconnect http: ip=127.0.0.1\r\n"), size_t{kClients * kEach});
}

TEST_F(HttpConnectionsTest, StalledClientsHoldUpNoOneAndALargeFileArrivesWhole) {
  std::string large(3 * 1024 * 1024 + 17, '\0');
  // The pattern shifts by one every 4096 bytes: byte 0 is 0 and byte 4096 is 1. A block that is
  // lost, repeated or swapped with its neighbour therefore changes the content.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  server.home().write("www/large.zip", large);
  {
    // Clients whose requests never end.
    std::vector<std::unique_ptr<StalledClient>> stalled;
    // These connections stay open until the block ends, so all requests in the next loop compete
    // with seven unfinished ones.
    for (int i = 0; i < 7; ++i) {
      stalled.push_back(std::make_unique<StalledClient>(server.httpPort()));
      ASSERT_TRUE(stalled.back()->connected());
    }
    for (int i = 0; i < 3; ++i) {
      HttpReply r = httpGet(server.httpPort(), "/?action=getzip&file=large.zip");
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.header("Content-Type"), "application/zip");
      EXPECT_EQ(r.header("Content-Length"), std::to_string(large.size()));
      // Compared as a bool, so that a failure prints the size and not 3 MiB of bytes.
      EXPECT_TRUE(r.body == large) << "a body of " << r.body.size() << " bytes";
      EXPECT_EQ(httpGet(server.httpPort(), "/?action=echo1&i=" + std::to_string(i)).body,
                "action=echo1\r\ni=" + std::to_string(i));
    }
  }
  // Gone again: the server answers as before.
  EXPECT_EQ(httpGet(server.httpPort(), "/?action=echo2&a=1").body, "action=echo2&a=1");
}

}  // namespace
}  // namespace parlo::test
