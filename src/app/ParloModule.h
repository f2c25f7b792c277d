#pragma once
// The server module: creates the socket server, the HTTP file server, the
// administration server, the news report and the outside-world worker on one
// ServerContext, wires them together and gives the life cycle (LifeCycle.h)
// the steps it runs: start and stop of each server, and the end.
//
// Threads: construct and destroy on the main (loop) thread; the steps run
// there too. Commands come from any thread through submit().
#include <memory>
#include <vector>

#include "app/LifeCycle.h"
#include "core/ServerContext.h"
#include "outside/ExternalApps.h"
#include "outside/OutsideClient.h"
#include "outside/OutsideWorker.h"

namespace parlo {

namespace net {
class Connection;
}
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

class ParloModule final : public ServerContext, private app::ServerSteps {
 public:
  explicit ParloModule(ModuleOptions options);
  // Quits first when no quit has run (serving the loop until it has ended).
  ~ParloModule() override;

  void submit(ServerCommand command, CommandDone done = {}) override;
  void requestRestart(int32_t delaySeconds) override;

  bool socketServerActive() const override;
  bool httpServerActive() const override;
  std::vector<uint16_t> httpPorts() const override;
  bool adminServerActive() const override;

  outside::OutsideClient& httpClient() override { return httpClient_; }
  outside::ExternalApps& externalApps() override { return externalApps_; }

  // The administration HTTP server (started by the module's creation, runs
  // until the quit).
  admin::AdminHttpServer& adminServer() { return *adminServer_; }
  // The news report (timerNovinky, loadNewsPlugin, showNewsNow).
  outside::NewsReport& news() { return *news_; }
  // The thread of the master-server notices and program starts.
  outside::OutsideWorker& outsideWorker() { return outsideWorker_; }
  bool quitting() const { return lifeCycle_.quitting(); }
  bool ended() const { return lifeCycle_.ended(); }

 private:
  // app::ServerSteps, on the loop thread.
  void startSocket() override;
  bool beginSocketStop() override;
  bool socketConnectionsGone() override;
  void abortSocketConnections() override;
  void finishSocketStop() override;
  void startHttp() override;
  bool beginHttpStop() override;
  bool httpHandlersIdle() override;
  void finishHttpStop() override;
  void stopAdminServer() override;
  void runStopPrograms() override;
  void finishOutsideWork(LoopClock::time_point deadline) override;

  // The start-time programs (first start only), on the worker.
  void startProgramsOnce();

  outside::OutsideClient httpClient_;     // thread safe
  outside::ExternalApps externalApps_;    // thread safe
  outside::OutsideWorker outsideWorker_;  // thread safe
  std::unique_ptr<socket::XmlSocketHandler> xmlHandler_;
  std::unique_ptr<net::TcpServer> xmlServer_;
  std::unique_ptr<http::HttpListener> httpServer_;
  std::unique_ptr<outside::NewsReport> news_;
  std::unique_ptr<admin::AdminHttpServer> adminServer_;
  app::LifeCycle lifeCycle_;

  // Loop thread only.
  // Closes connections that have not logged in within loginTimeOut; runs
  // while the socket server does.
  MainLoop::TimerId loginTimer_ = 0;
  // The connections a stop under way is ending.
  std::vector<std::shared_ptr<net::Connection>> stopping_;
};

}  // namespace parlo
