/*
 * Joins listening sockets, an HttpIoLoop and a handler pool into a server that can be activated
 * and deactivated repeatedly. The loop and its sockets last for one activation, the pool as long
 * as the listener. On the I/O thread, handOver settles a request by its method alone, runs the
 * handler in place, or posts a job that delivers its answer to the loop's Answers box.
 */
#include "http/HttpListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "core/WorkerThreads.h"
#include "http/HttpIoLoop.h"
#include "net/ListeningSocket.h"

namespace parlo::http {

namespace {

// Handler threads per listener: enough for a few slow handlers (a plug-in
// call, a restart waiting for the main loop) without holding up the rest.
constexpr size_t kHandlerThreads = 4;

enum class MethodUse { Handler, EmptyAnswer, Refused };

// The comparison is case-sensitive: "get" is Refused and gets 501.
MethodUse useOf(const std::string& method) {
  if (method == "GET" || method == "POST" || method == "HEAD") return MethodUse::Handler;
  if (method == "PUT" || method == "DELETE" || method == "OPTIONS" || method == "PATCH") return MethodUse::EmptyAnswer;
  return MethodUse::Refused;
}

}  // namespace

HttpListener::HttpListener(std::string serverName, Handler handler, ConnectionEvent onConnect,
                           ConnectionEvent onDisconnect, BlockingTest mayBlock, AdmitTest admit,
                           LimitsAtStart limits)
    : serverName_(std::move(serverName)),
      handler_(std::move(handler)),
      onConnect_(std::move(onConnect)),
      onDisconnect_(std::move(onDisconnect)),
      mayBlock_(std::move(mayBlock)),
      admit_(std::move(admit)),
      limits_(std::move(limits)),
      pool_(std::make_unique<WorkerThreads>(kHandlerThreads)) {}

HttpListener::~HttpListener() {
  // The loop goes first, since while it runs it can still post jobs to the pool.
  deactivate();
  pool_.reset();  // waits for handlers still running: they use handler_
}

void HttpListener::activate(const std::vector<TConnection>& endpoints) {
  if (active_) return;
  // Asked before anything is bound, so an exception from limits_ leaves no socket to close.
  const HttpLimits limits = limits_ ? limits_() : kHttpLimits;
  std::vector<HttpIoLoop::Listener> listeners;
  std::vector<uint16_t> ports;
  try {
    for (auto& ep : endpoints) {
      uint16_t port = 0;
      int fd = net::bindListeningSocket(ep.ip, static_cast<uint16_t>(ep.port), SOMAXCONN, port);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      listeners.push_back({fd, port});
      ports.push_back(port);
    }
  } catch (...) {
    // Until the loop takes them over, the descriptors are plain numbers that nothing else would
    // close.
    for (auto& l : listeners) ::close(l.fd);
    throw;
  }
  if (listeners.empty()) return;
  auto handOver = [this](uint64_t id, HttpRequest request,
                         const std::shared_ptr<HttpIoLoop::Answers>& answers) -> std::optional<AnswerOutput> {
    MethodUse use = useOf(request.method);
    if (use != MethodUse::Handler) return AnswerOutput::empty(use == MethodUse::EmptyAnswer ? 200 : 501, serverName_);
    if (!goesToHandlerThreads(request)) return answerTo(request);
    // The job shares ownership of the box, so it can still ask and deliver after deactivate has
    // destroyed the loop; this stays valid because the destructor waits for the pool.
    pool_->post([this, id, request = std::move(request), answers] {
      if (answers->stopped()) return;  // its connection is closed already
      answers->deliver(id, answerTo(request));
    });
    return std::nullopt;
  };
  // From here the loop owns the sockets, even if its constructor fails.
  loop_ = std::make_unique<HttpIoLoop>(std::move(listeners), serverName_, limits, handOver,
                                       onConnect_, onDisconnect_, admit_);
  loop_->start();
  ports_ = std::move(ports);
  active_ = true;
}

void HttpListener::deactivate() {
  active_ = false;
  loop_.reset();  // closes the listening sockets and the connections, ends the I/O thread
  ports_.clear();
}

bool HttpListener::goesToHandlerThreads(const HttpRequest& request) const {
  if (!mayBlock_) return true;
  try {
    return mayBlock_(request);
  } catch (...) {
    return true;  // undecided: the handler threads are safe for any request
  }
}

AnswerOutput HttpListener::answerTo(const HttpRequest& request) const {
  try {
    HttpAnswer answer;
    handler_(request, answer);
    return AnswerOutput::of(answer, serverName_, request.method == "HEAD");
  } catch (...) {
    // Whatever the handler had put into its answer is discarded, and its exception reaches neither
    // the I/O loop nor a pool thread.
    return AnswerOutput::empty(200, serverName_);
  }
}

// Copies without a lock, so it must not overlap activate or deactivate; empty while inactive.
std::vector<uint16_t> HttpListener::boundPorts() const { return ports_; }

bool HttpListener::handlersIdle() const { return pool_->idle(); }

}  // namespace parlo::http
