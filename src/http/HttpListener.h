#pragma once
// An HTTP server on a set of endpoints, as both of the server's HTTP servers
// use it (the file server "Web Parlo" and the administration server): every
// answer carries the server's name in its Server header; keep-alive is off
// (one request per connection, answered with "Connection: close"); GET, POST
// and HEAD reach the handler, PUT, DELETE, OPTIONS and PATCH get an empty
// answer, other methods 501. Each endpoint has its own listening socket
// (close-on-exec, a listening queue of SOMAXCONN).
//
// One I/O thread serves all connections of the listener (HttpIoLoop, with
// the limits of kHttpLimits unless the owner gives its own at each
// activation), so the number of connections served at once is bounded by
// descriptors, not threads; one peer address holds at most the per-address
// cap of them, and an admission test may refuse addresses at accept. The server that owns the handler says
// per request whether handling it may block (the blocking test): a request
// that cannot is handled on the I/O thread and answered at once, without a
// hand-over between threads; the others go to a small pool of handler
// threads of their own, so that a slow one holds up no other connection.
//
// Threads: activate/deactivate from one thread at a time (the module's
// start/stop serialisation). The handler runs on the I/O thread or on the
// handler threads, the blocking test and the connection events on the I/O
// thread. deactivate never waits for a handler on the handler threads: one
// still running finishes later and its answer is dropped; the destructor
// waits for it. (One running on the I/O thread is quick; the stop ends it
// with that thread.)
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Model.h"
#include "http/HttpAnswerOutput.h"
#include "http/HttpExchange.h"
#include "http/HttpLimits.h"

namespace parlo {
class WorkerThreads;
}

namespace parlo::http {

class HttpIoLoop;

class HttpListener {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpAnswer&)>;
  // A connection's start (its request has arrived, before it is handled) and
  // end (after its answer went out, or the connection was lost or stopped);
  // keep-alive being off, one request is one connection. Both run on the
  // I/O thread: they must be quick.
  using ConnectionEvent = std::function<void(const std::string& remoteIp, uint16_t localPort)>;
  // Whether handling the request may block or take long (a plug-in call, a
  // program start, a wait for another thread or the network): true sends it
  // to the handler threads, false has the handler answer it on the I/O
  // thread, where it must be quick (in-memory work, a local file's lookup).
  // Runs on the I/O thread. Without a test, every request goes to the
  // handler threads.
  using BlockingTest = std::function<bool(const HttpRequest&)>;
  // Whether a connection from `remoteIp` may stay, asked at accept before
  // anything is read; false closes it without an answer. Runs on the I/O
  // thread: it must be quick. None: every address may.
  using AdmitTest = std::function<bool(const std::string& remoteIp)>;
  // The limits of the next activation, asked at each activate. None: kHttpLimits.
  using LimitsAtStart = std::function<HttpLimits()>;

  HttpListener(std::string serverName, Handler handler, ConnectionEvent onConnect, ConnectionEvent onDisconnect,
               BlockingTest mayBlock = nullptr, AdmitTest admit = nullptr, LimitsAtStart limits = nullptr);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds every endpoint (port 0: one the system chooses) and starts
  // serving. Throws std::runtime_error naming the endpoint that failed; then
  // nothing stays bound.
  void activate(const std::vector<TConnection>& endpoints);
  // Closes the listening sockets and every open connection (answers being
  // sent included) and returns, within moments, without waiting for handlers.
  void deactivate();
  bool active() const { return active_.load(); }
  // No handler is running or waiting to run on the handler threads (after
  // a deactivate, the ones still running have ended; the I/O thread, and
  // with it every handler it ran, has ended by then).
  bool handlersIdle() const;
  // The ports bound, in endpoint order.
  std::vector<uint16_t> boundPorts() const;

 private:
  // Runs on the I/O thread: whether `request` goes to the handler threads.
  bool goesToHandlerThreads(const HttpRequest& request) const;
  // The handler's answer to `request` ready to send; an empty answer when
  // the handler throws.
  AnswerOutput answerTo(const HttpRequest& request) const;

  const std::string serverName_;
  const Handler handler_;
  const ConnectionEvent onConnect_, onDisconnect_;
  const BlockingTest mayBlock_;
  const AdmitTest admit_;
  const LimitsAtStart limits_;
  // Outlives every activation; its destructor waits for running handlers.
  std::unique_ptr<WorkerThreads> pool_;

  // Changed only by activate/deactivate (serialised by the caller).
  std::unique_ptr<HttpIoLoop> loop_;
  std::vector<uint16_t> ports_;
  std::atomic<bool> active_{false};
};

}  // namespace parlo::http
