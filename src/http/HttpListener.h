#pragma once
// An HTTP server on a set of endpoints, built on cpp-httplib, as both of the
// server's HTTP servers use it (the file server "Web Parlo" and the
// administration server): every answer carries the server's name in its
// Server header; keep-alive is off (one request per connection, answered
// with "Connection: close"); GET, POST and HEAD reach the handler, PUT,
// DELETE, OPTIONS and PATCH get an empty answer. Each endpoint has its own
// listening socket (close-on-exec, a listening queue of SOMAXCONN) and a
// fixed set of request threads that each accept a connection and answer it
// on the same thread, so as many connections are answered at once.
//
// Threads: activate/deactivate from one thread at a time (the module's
// start/stop serialisation); deactivate keeps serving the main loop while it
// waits for request threads, which may be posting log lines to it. The
// handler and the connection events run on request threads.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MainLoop.h"
#include "core/Model.h"
#include "http/HttpExchange.h"

namespace parlo::http {

class HttpListener {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpAnswer&)>;
  // A connection's start (before its request is handled) and end (after its
  // answer went out); keep-alive being off, one request is one connection.
  using ConnectionEvent = std::function<void(const std::string& remoteIp, uint16_t localPort)>;

  HttpListener(MainLoop& loop, std::string serverName, Handler handler, ConnectionEvent onConnect,
               ConnectionEvent onDisconnect);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds every endpoint (port 0: one the system chooses) and starts
  // serving. Throws std::runtime_error naming the endpoint that failed; then
  // nothing stays bound.
  void activate(const std::vector<TConnection>& endpoints);
  // Stops listening and ends the open connections' threads.
  void deactivate();
  bool active() const { return active_.load(); }
  // The ports bound, in endpoint order.
  std::vector<uint16_t> boundPorts() const;

 private:
  struct Endpoint;
  void stopAll();

  MainLoop& loop_;
  const std::string serverName_;
  const Handler handler_;
  const ConnectionEvent onConnect_, onDisconnect_;

  // Changed only by activate/deactivate (serialised by the caller).
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
  std::vector<uint16_t> ports_;
  std::atomic<bool> active_{false};
};

}  // namespace parlo::http
