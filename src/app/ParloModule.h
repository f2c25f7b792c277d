#pragma once
// The server module: creates the socket server, the HTTP file server, the
// administration server and the news report on one ServerContext, wires them
// together and runs their life cycle (start, stop, delayed restart).
//
// Threads: construct, destroy, start and stop on the main (loop) thread;
// starts and stops from other threads are serialised with those of the main
// thread. Members say how they are synchronised.
#include <memory>
#include <mutex>

#include "core/ServerContext.h"
#include "outside/ExternalApps.h"
#include "outside/OutsideClient.h"

namespace parlo {

namespace socket {
class XmlSocketHandler;
}
namespace http {
class HttpListener;
}
namespace outside {
class NewsReport;
}
namespace admin {
class AdminHttpServer;
}

class ParloModule final : public ServerContext {
 public:
  explicit ParloModule(ModuleOptions options);
  ~ParloModule() override;

  void startSocketServer() override;
  void stopSocketServer() override;
  bool socketServerActive() const override;
  void requestRestart(int32_t delaySeconds) override;

  void startHttpServer() override;
  void stopHttpServer() override;
  bool httpServerActive() const override;
  std::vector<uint16_t> httpPorts() const override;

  bool adminServerActive() const override;
  void runSerialised(const std::function<void()>& fn) override;

  outside::OutsideClient& httpClient() override { return httpClient_; }
  outside::ExternalApps& externalApps() override { return externalApps_; }

  // The administration HTTP server (started by the module's creation, runs
  // until its destruction).
  admin::AdminHttpServer& adminServer() { return *adminServer_; }
  // The news report (timerNovinky, loadNewsPlugin, showNewsNow).
  outside::NewsReport& news() { return *news_; }

 private:
  void restartTick();

  outside::OutsideClient httpClient_;     // thread safe (uses serialised)
  outside::ExternalApps externalApps_;    // thread safe
  std::mutex startStopMutex_;  // serialises starts, stops and configuration loads
  std::unique_ptr<socket::XmlSocketHandler> xmlHandler_;
  std::unique_ptr<net::TcpServer> xmlServer_;
  std::unique_ptr<http::HttpListener> httpServer_;
  std::unique_ptr<outside::NewsReport> news_;
  std::unique_ptr<admin::AdminHttpServer> adminServer_;

  // Main thread only.
  int32_t restartDelay_ = 0;
  int32_t restartTicks_ = 0;
  MainLoop::TimerId restartTimer_ = 0;
  // Closes connections that have not logged in within loginTimeOut; runs
  // while the socket server does. Guarded by startStopMutex_.
  MainLoop::TimerId loginTimer_ = 0;
};

}  // namespace parlo
