#pragma once
// One accepted HTTP connection, from accept to close: it reads the request
// head and body against their deadlines and limits, waits while a handler
// makes the answer, then writes the answer (a file straight from disk) and
// is done. A request that fails to parse gets its refusal (400, 413, 431,
// 501, 505) at once; the connection then reads and drops what the client
// still sends for a short while before closing, so that the refusal is not
// lost to a reset. A connection past its deadline is simply closed.
//
// The socket is non-blocking; the owner waits for readiness (wantsToRead,
// wantsToWrite) and calls onReadable / onWritable, and checks overdue().
// Keep-alive is off: one request per connection.
//
// Threads: owned and used by one I/O thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/HttpAnswerOutput.h"
#include "http/HttpLimits.h"
#include "http/HttpRequestParser.h"

namespace parlo::http {

class HttpConnection {
 public:
  using Clock = std::chrono::steady_clock;
  // What the connection waits for.
  enum class Step {
    Read,    // bytes from the client
    Handle,  // the answer to its request (takeRequest, then startAnswer)
    Write,   // room to send
    Close,   // nothing more: close it
  };

  // Takes over `fd`, a connected non-blocking socket.
  HttpConnection(int fd, std::string remoteIp, uint16_t localPort, std::string_view serverName,
                 const HttpLimits& limits, Clock::time_point now);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  int fd() const { return fd_; }
  const std::string& remoteIp() const { return remoteIp_; }
  uint16_t localPort() const { return localPort_; }
  Step step() const { return step_; }
  // onConnect ran for it: onDisconnect is owed when it closes.
  bool announced() const { return announced_; }
  void markAnnounced() { announced_ = true; }

  Step onReadable(Clock::time_point now);
  // Handle: the request, with the remote address and the local port.
  HttpRequest takeRequest();
  // Handle: starts sending the answer (and sends what the socket takes now).
  Step startAnswer(AnswerOutput answer, Clock::time_point now);
  Step onWritable(Clock::time_point now);
  // Its request head or body took too long, the client took no byte of the
  // answer for too long, or the time to read after a refusal is up.
  bool overdue(Clock::time_point now) const { return now >= deadline_; }
  // Makes the close a reset: what is still queued for the client is dropped
  // at once instead of being sent on (a stop, a stalled answer).
  void resetOnClose();

 private:
  void afterParse(Clock::time_point now);
  void refuse(int status, Clock::time_point now);
  Step sendSome(Clock::time_point now);

  const int fd_;
  const std::string remoteIp_;
  const uint16_t localPort_;
  const std::string_view serverName_;
  const HttpLimits& limits_;
  Step step_ = Step::Read;
  Clock::time_point deadline_;
  HttpRequestParser parser_;
  HttpRequestParser::State parsed_ = HttpRequestParser::State::Head;
  bool announced_ = false;
  bool refused_ = false;  // a refusal went out: what arrives now is dropped
  AnswerOutput answer_;
  size_t textSent_ = 0;
  int64_t fileSent_ = 0;  // offset into the answer's file
};

}  // namespace parlo::http
