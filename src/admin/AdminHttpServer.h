#pragma once
// The administration HTTP server `httpAdminServer` ("Web Parlo admin"): its
// endpoints come from admin.config; it is started once, when the server
// module is created, and runs until the module is destroyed. A connection
// from an address off the white list is closed at accept, before anything
// is read (its log line is rate-limited). Every request passes the white
// list (again), then: "/healthz" is the health check (200 "ok" or 503 and
// what is wrong, without a login), "/metrics" is the metrics page, "/ui/"
// without an action is the web administration page, and everything else is
// a command of AdminCommands within the request's session.
//
// Threads: startAdminServer and stop on the main thread; requests on the
// listener's handler threads; the session sweep on the main thread's timer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/AdminSessions.h"
#include "core/MainLoop.h"
#include "http/HttpExchange.h"
#include "http/LineRateLimit.h"

namespace parlo::http {
class HttpListener;
}

namespace parlo::socket {
struct SocketParts;
}

namespace parlo::admin {

class AdminHttpServer {
 public:
  explicit AdminHttpServer(socket::SocketParts& m);
  ~AdminHttpServer();
  AdminHttpServer(const AdminHttpServer&) = delete;
  AdminHttpServer& operator=(const AdminHttpServer&) = delete;

  // Binds the endpoints of admin.config (each once, each an address of this
  // host) when the file was loaded. Main thread, once.
  void startAdminServer();
  // Stops listening and the session sweep. Main thread.
  void stop();
  // adminServerActive
  bool active() const;
  std::vector<uint16_t> boundPorts() const;
  AdminSessions& sessions() { return sessions_; }

 private:
  void handle(const http::HttpRequest& request, http::HttpAnswer& answer);
  // At accept, on the I/O thread: whether the white list admits `remoteIp`.
  bool admits(const std::string& remoteIp);

  socket::SocketParts& m_;
  AdminSessions sessions_;  // thread safe
  http::LineRateLimit refusalLines_;  // the I/O thread's only
  std::unique_ptr<http::HttpListener> listener_;
  MainLoop::TimerId sweepTimer_ = 0;  // main thread only
};

}  // namespace parlo::admin
