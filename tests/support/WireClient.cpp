/*
 * Connects a blocking socket and exchanges NUL-ended messages over it. fill() waits for bytes and
 * appends them to buffer_, and the receiving methods take whole frames off its front, so bytes
 * beyond one frame wait for the next call. The time limits are turned into one deadline per call,
 * which several reads share. eof_, once set, stops further reading but leaves buffer_ as it is.
 */
#include "support/WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace parlo::test {

// The body goes in as it is, without escaping.
std::string wrap(const std::string& body) { return "<protocol>" + body + "</protocol>"; }

WireClient::WireClient(uint16_t port, const std::string& host) : WireClient(port, host, 0) {}

WireClient::WireClient(uint16_t port, int receiveBuffer) : WireClient(port, "127.0.0.1", receiveBuffer) {}

WireClient::WireClient(uint16_t port, const std::string& host, const std::string& sourceIp)
    : WireClient(port, host, 0, sourceIp) {}

// A failed connection does not throw: fd_ becomes -1 and connected() tells the test.
WireClient::WireClient(uint16_t port, const std::string& host, int receiveBuffer, const std::string& sourceIp) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP agrees on its window scaling while connecting.
  if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (!sourceIp.empty()) {
    // The port stays 0, so the system picks a free one at the source address.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceIp.c_str(), &source.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  int one = 1;
  // Small messages leave at once instead of waiting for earlier ones to be acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

WireClient::~WireClient() {
  if (fd_ >= 0) ::close(fd_);
}

void WireClient::send(const std::string& message) { sendRaw(message + std::string(1, '\0')); }

// Repeats until all bytes are out, as one call may take only a part. MSG_NOSIGNAL turns a closed
// peer into an error instead of a SIGPIPE that would end the test program. An error drops the rest
// silently; the test notices by the missing answer or by closedByPeer().
void WireClient::sendRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Does one wait and at most one read. With 0 ms left it still polls once, so bytes that are
// already there are taken.
bool WireClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // A reset connection counts as closed, just as an orderly end does.
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(buf, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> WireClient::receive(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The CR LF behind a frame can arrive after its NUL, so it is removed here as well as below.
    // From "a", NUL, CR LF, "b", NUL the first call returns "a" and leaves "b" with its NUL.
    if (buffer_.compare(0, 2, "\r\n") == 0) buffer_.erase(0, 2);
    size_t nul = buffer_.find('\0');
    if (nul != std::string::npos) {
      std::string frame = buffer_.substr(0, nul);
      buffer_.erase(0, nul + 1);
      if (buffer_.compare(0, 2, "\r\n") == 0) buffer_.erase(0, 2);
      return frame;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

// An empty result means no frame in time, an empty frame or an empty body. A frame without the
// wrapper comes back whole.
std::string WireClient::receiveBody(std::chrono::milliseconds timeout) {
  auto frame = receive(timeout);
  if (!frame) return "";
  const std::string open = "<protocol>", close = "</protocol>";
  // The size check keeps the two tags from overlapping: 10 and 11 characters need at least 21,
  // which gives an empty body.
  if (frame->compare(0, open.size(), open) == 0 && frame->size() >= open.size() + close.size() &&
      frame->compare(frame->size() - close.size(), close.size(), close) == 0)
    return frame->substr(open.size(), frame->size() - open.size() - close.size());
  return *frame;
}

// Frames without the needle are dropped for good. An empty body ends the search even when time is
// left.
std::string WireClient::receiveUntil(const std::string& needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    std::string body = receiveBody(left);
    if (body.empty()) return "";
    if (body.find(needle) != std::string::npos) return body;
  }
}

// Reads on until the peer closes or time runs out; eof_ tells which. Frames read on the way stay
// in buffer_ for receive().
bool WireClient::closedByPeer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fill(deadline)) {
  }
  return eof_;
}

// A whole frame that is already waiting counts as noise, while part of one does not. When the peer
// closes, the answer is true without waiting out the time.
bool WireClient::silentFor(std::chrono::milliseconds time) {
  size_t before = buffer_.find('\0');
  if (before != std::string::npos) return false;
  auto deadline = std::chrono::steady_clock::now() + time;
  while (fill(deadline))
    if (buffer_.find('\0') != std::string::npos) return false;
  return true;
}

// The values are not escaped, so a quote or ampersand in one must already be written as XML.
// Frames that arrive before the login answer are dropped.
std::string WireClient::login(const std::string& nick, const std::string& domain, const std::string& password,
                              const std::string& sid) {
  send(wrap("<login nickName=\"" + nick + "\" domainName=\"" + domain + "\" domainPassword=\"" + password +
            "\" sid=\"" + sid + "\"/>"));
  return receiveUntil("action=\"login\"");
}

std::string WireClient::roomLogin(const std::string& room, const std::string& password, const std::string& sid) {
  send(wrap("<roomLogin room=\"" + room + "\" password=\"" + password + "\" sid=\"" + sid + "\"/>"));
  // The needle includes errorCode right behind the action, so a roomLogin message of another shape
  // is not taken for the answer.
  return receiveUntil("action=\"roomLogin\" errorCode");
}

}  // namespace parlo::test
