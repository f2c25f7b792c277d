#include "http/HttpConnection.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace parlo::http {

namespace {
constexpr size_t kReadBytes = 16 * 1024;
// Reads one connection may do in one turn before others get theirs.
constexpr int kReadsPerTurn = 4;
// File bytes one connection may send in one turn.
constexpr size_t kFileBytesPerTurn = 1024 * 1024;
// After a refusal: how long what the client still sends is read and dropped.
constexpr std::chrono::seconds kReadAfterRefusal{2};

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
}  // namespace

HttpConnection::HttpConnection(int fd, std::string remoteIp, uint16_t localPort, std::string_view serverName,
                               const HttpLimits& limits, Clock::time_point now)
    : fd_(fd),
      remoteIp_(std::move(remoteIp)),
      localPort_(localPort),
      serverName_(serverName),
      limits_(limits),
      deadline_(now + limits.headDeadline),
      parser_(limits) {}

HttpConnection::~HttpConnection() { ::close(fd_); }

HttpConnection::Step HttpConnection::onReadable(Clock::time_point now) {
  char buffer[kReadBytes];
  for (int turn = 0; turn < kReadsPerTurn && step_ == Step::Read; ++turn) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (!refused_) {
        parser_.feed(std::string_view(buffer, static_cast<size_t>(n)));
        afterParse(now);
      }
    } else if (n < 0 && wouldBlock(errno)) {
      break;
    } else if (!(n < 0 && errno == EINTR)) {
      step_ = Step::Close;  // the client closed, or the connection failed
    }
  }
  return step_;
}

void HttpConnection::afterParse(Clock::time_point now) {
  using State = HttpRequestParser::State;
  State state = parser_.state();
  if (state == parsed_) return;
  if (parsed_ == State::Head && state != State::Failed) deadline_ = now + limits_.bodyDeadline;
  if (parsed_ == State::Head && state == State::Body && parser_.expectsContinue()) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    // Sent into an empty send buffer: it fits; a client that is gone shows at the next read.
    (void)::send(fd_, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
  }
  parsed_ = state;
  if (state == State::Done) {
    step_ = Step::Handle;
    deadline_ = Clock::time_point::max();
  } else if (state == State::Failed) {
    refuse(parser_.failureStatus(), now);
  }
}

void HttpConnection::refuse(int status, Clock::time_point now) {
  refused_ = true;
  startAnswer(AnswerOutput::empty(status, serverName_), now);
}

void HttpConnection::resetOnClose() {
  linger reset{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

HttpRequest HttpConnection::takeRequest() {
  HttpRequest request = parser_.takeRequest();
  request.remoteIp = remoteIp_;
  request.localPort = localPort_;
  return request;
}

HttpConnection::Step HttpConnection::startAnswer(AnswerOutput answer, Clock::time_point now) {
  answer_ = std::move(answer);
  textSent_ = 0;
  fileSent_ = 0;
  step_ = Step::Write;
  deadline_ = now + limits_.sendStallLimit;
  return sendSome(now);
}

HttpConnection::Step HttpConnection::onWritable(Clock::time_point now) {
  return step_ == Step::Write ? sendSome(now) : step_;
}

HttpConnection::Step HttpConnection::sendSome(Clock::time_point now) {
  const std::string& text = answer_.text();
  const auto fileSize = static_cast<int64_t>(answer_.fileSize());
  while (textSent_ < text.size()) {
    // A file follows: the head waits for its first bytes to share a segment.
    int flags = MSG_NOSIGNAL | (fileSent_ < fileSize ? MSG_MORE : 0);
    ssize_t n = ::send(fd_, text.data() + textSent_, text.size() - textSent_, flags);
    if (n > 0) {
      textSent_ += static_cast<size_t>(n);
      deadline_ = now + limits_.sendStallLimit;
    } else if (n < 0 && wouldBlock(errno)) {
      return step_;
    } else if (!(n < 0 && errno == EINTR)) {
      return step_ = Step::Close;
    }
  }
  size_t sentThisTurn = 0;
  while (fileSent_ < fileSize) {
    if (sentThisTurn >= kFileBytesPerTurn) return step_;
    off_t offset = static_cast<off_t>(fileSent_);
    size_t want = static_cast<size_t>(std::min<int64_t>(fileSize - fileSent_, kFileBytesPerTurn));
    ssize_t n = ::sendfile(fd_, answer_.file(), &offset, want);
    if (n > 0) {
      fileSent_ += n;
      sentThisTurn += static_cast<size_t>(n);
      deadline_ = now + limits_.sendStallLimit;
    } else if (n < 0 && wouldBlock(errno)) {
      return step_;
    } else if (!(n < 0 && errno == EINTR)) {
      return step_ = Step::Close;  // failed, or the file became shorter: the length cannot be kept
    }
  }
  if (!refused_) return step_ = Step::Close;
  ::shutdown(fd_, SHUT_WR);
  deadline_ = now + kReadAfterRefusal;
  return step_ = Step::Read;
}

}  // namespace parlo::http
