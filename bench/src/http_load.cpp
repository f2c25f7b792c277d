// parlo-http-bench: requests per second against an HTTP server with one
// request per connection (keep-alive off): each worker connects, sends one
// GET with "Connection: close", reads the answer to its end, and counts it
// when its status is 200 and its body holds the expected text.
//
//   parlo-http-bench PORT TARGET SECONDS WORKERS [EXPECT]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool oneRequest(uint16_t port, const std::string& request, const std::string& expect) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ok = answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find(expect) != std::string::npos;
  }
  // Closing first would leave this side's port in TIME_WAIT; the server closed.
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: parlo-http-bench PORT TARGET SECONDS WORKERS [EXPECT]\n");
    return 2;
  }
  uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
  std::string target = argv[2];
  double seconds = std::atof(argv[3]);
  int workers = std::atoi(argv[4]);
  std::string expect = argc > 5 ? argv[5] : "";
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::atomic<long> done{0}, failed{0};
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end) (oneRequest(port, request, expect) ? done : failed)++;
    });
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f requests/s (%ld ok, %ld failed, %.1f s)\n", static_cast<double>(done.load()) / elapsed, done.load(), failed.load(), elapsed);
  return failed > done / 100 ? 1 : 0;
}
