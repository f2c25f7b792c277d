/*
 * Opens a blocking TCP socket and moves messages over it. open() resolves the host and tries its
 * addresses in order until one accepts; the object then owns the descriptor until its destructor
 * closes it. read() does one recv and feeds the bytes to the splitter, which keeps an unfinished
 * frame for the next read.
 */
#include "cli/ServerConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace parlo::cli {

std::unique_ptr<ServerConnection> ServerConnection::open(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  // Also set when a later connect succeeds, so callers must go by the returned pointer, not by
  // error.
  error = "no address for " + host;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    // errno is read before close(), which may change it.
    error = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + error;
    return nullptr;
  }
  // Each typed line is one small message; send it without waiting for more.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::unique_ptr<ServerConnection>(new ServerConnection(fd));
}

ServerConnection::~ServerConnection() { ::close(fd_); }

bool ServerConnection::send(std::string_view message) {
  std::string bytes(message);
  bytes.push_back('\0');
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from done; MSG_NOSIGNAL makes a
    // broken connection an error return instead of SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

ServerConnection::ReadResult ServerConnection::read(std::vector<std::string>& frames) {
  char buffer[65536];
  ssize_t n;
  do n = ::recv(fd_, buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  if (n == 0) return ReadResult::closed;
  if (n < 0) {
    readError_ = errno;
    return ReadResult::failed;
  }
  splitter_.feed(std::string_view(buffer, static_cast<size_t>(n)), frames);
  return ReadResult::data;
}

}  // namespace parlo::cli
