#include "net/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "net/FrameDecoder.h"

namespace parlo::net {

namespace {
constexpr int kListenQueue = 20;

int bindListener(const Endpoint& ep, uint16_t& boundPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(ep.port);
  std::string ip = ep.ip.empty() ? "0.0.0.0" : ep.ip;
  if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("Could not bind socket. Invalid address " + ep.ip);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenQueue) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("Could not bind socket " + ip + ":" + std::to_string(ep.port) + ". " + why);
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort = ntohs(addr.sin_port);
  return fd;
}

struct ThreadStart {
  TcpServer* server;
  std::shared_ptr<Connection> connection;
};
}  // namespace

TcpServer::TcpServer(ConnectionHandler& handler, size_t threadStackBytes, size_t sendQueueLimitBytes)
    : handler_(handler), threadStackBytes_(threadStackBytes), sendQueueLimit_(sendQueueLimitBytes) {}

TcpServer::~TcpServer() { deactivate(); }

void TcpServer::setEndpoints(std::vector<Endpoint> endpoints) { endpoints_ = std::move(endpoints); }

void TcpServer::activate() {
  if (active_) return;
  std::vector<int> fds;
  std::vector<uint16_t> ports;
  try {
    for (auto& ep : endpoints_) {
      uint16_t port = 0;
      fds.push_back(bindListener(ep, port));
      ports.push_back(port);
    }
  } catch (...) {
    for (int fd : fds) ::close(fd);
    throw;
  }
  listenFds_ = std::move(fds);
  boundPorts_ = std::move(ports);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  active_ = true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void TcpServer::deactivate() {
  if (!active_) return;
  active_ = false;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  for (int fd : listenFds_) ::close(fd);
  listenFds_.clear();
  boundPorts_.clear();
  ::close(wakeFd_);
  wakeFd_ = -1;
}

std::vector<uint16_t> TcpServer::boundPorts() const { return boundPorts_; }

void TcpServer::removeContext(const Connection* connection) {
  std::shared_ptr<Connection> removed;  // released after the lock
  std::lock_guard lock(contextsMutex_);
  auto it = std::find_if(contexts_.begin(), contexts_.end(), [&](auto& c) { return c.get() == connection; });
  if (it != contexts_.end()) {
    removed = std::move(*it);
    contexts_.erase(it);
  }
}

void TcpServer::acceptLoop() {
  std::vector<pollfd> fds;
  for (int fd : listenFds_) fds.push_back(pollfd{fd, POLLIN, 0});
  fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  while (active_) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in local{};
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) ::usleep(10000);  // out of descriptors: let some close
        continue;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      socklen_t len = sizeof local;
      int localPort = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 ? ntohs(local.sin_port) : 0;
      std::shared_ptr<Connection> conn = handler_.createConnection(fd, localPort);
      {
        std::lock_guard lock(contextsMutex_);
        contexts_.push_back(conn);
      }
      startConnectionThread(std::move(conn));
    }
  }
}

void TcpServer::startConnectionThread(std::shared_ptr<Connection> connection) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, threadStackBytes_);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* start = new ThreadStart{this, connection};
  ++liveThreads_;
  pthread_t tid;
  if (pthread_create(&tid, &attr, &TcpServer::connectionThreadMain, start) != 0) {
    --liveThreads_;
    delete start;
    connection->abort();
    removeContext(connection.get());
  }
  pthread_attr_destroy(&attr);
}

void* TcpServer::connectionThreadMain(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  TcpServer* server = start->server;
  {
    std::shared_ptr<Connection> connection = std::move(start->connection);
    start.reset();
    server->serveConnection(connection);
  }
  --server->liveThreads_;
  return nullptr;
}

void TcpServer::serveConnection(const std::shared_ptr<Connection>& connection) {
  try {
    handler_.onConnect(connection);
  } catch (...) {
  }
  if (!connection->closing()) {
    FrameDecoder decoder;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(connection->fd(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bool keepReading;
      {
        FlushBatch batch;
        keepReading = decoder.feed(std::string_view(buf, static_cast<size_t>(n)), handler_.maxMessageLength(),
                                   [&](std::string& message) {
                                     try {
                                       handler_.onMessage(connection, message);
                                     } catch (...) {
                                     }
                                     return !connection->closing();
                                   });
      }
      if (!keepReading || connection->closing()) break;
    }
  }
  try {
    handler_.onDisconnect(connection);
  } catch (...) {
  }
  removeContext(connection.get());
}

}  // namespace parlo::net
