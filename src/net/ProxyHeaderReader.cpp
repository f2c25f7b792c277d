/*
 * Peeks at the socket, parses the bytes taken earlier together with those peeked, then consumes
 * only what belongs to the header. A header arriving in pieces gathers in taken_ over several read
 * calls.
 */
#include "net/ProxyHeaderReader.h"

#include <sys/socket.h>

#include <cerrno>

namespace parlo::net {

namespace {
// Takes `count` bytes the peek has shown to be there.
bool take(int fd, char* buffer, size_t count) {
  while (count > 0) {
    ssize_t n = ::recv(fd, buffer, count, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    count -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

ProxyHeaderReader::Step ProxyHeaderReader::read(int fd) {
  char buffer[proxy::kMaxHeaderBytes];
  ssize_t n;
  do {
    n = ::recv(fd, buffer, proxy::kMaxHeaderBytes - taken_.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::Waiting;
  if (n <= 0) return Step::Closed;
  std::string seen = taken_;
  seen.append(buffer, static_cast<size_t>(n));
  result_ = proxy::parseProxyHeader(seen);
  switch (result_.status) {
    case proxy::Status::Malformed:
      return Step::Read;
    case proxy::Status::NeedMore:
      // Every byte seen belongs to the unfinished header.
      if (!take(fd, buffer, static_cast<size_t>(n))) return Step::Closed;
      taken_ = std::move(seen);
      return Step::Waiting;
    case proxy::Status::Done:
      // consumed counts from the header's start, so bytes taken by earlier calls are subtracted:
      // with 10 taken and a 28-byte header, 18 are taken now and the client's own bytes stay in
      // the socket.
      if (!take(fd, buffer, result_.consumed - taken_.size())) return Step::Closed;
      taken_.clear();
      return Step::Read;
  }
  return Step::Closed;
}

}  // namespace parlo::net
