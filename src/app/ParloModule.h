#pragma once
// The server module, the wiring of the server: owns its parts (the main loop
// and clock, the log channels, the registries, the shared texts, the
// administrator accounts, the counters, the state of each server and the
// outside world), creates the socket server, the HTTP file server, the
// administration server and the news report, hands each the parts it works
// on, and gives the life cycle (LifeCycle.h) the steps it runs: start and
// stop of each server, and the end.
//
// Threads: construct and destroy on the main (loop) thread; the steps run
// there too. Commands come from any thread through submit(). The parts say
// how they are synchronised.
#include <memory>
#include <optional>
#include <vector>

#include "accounts/AdminAccounts.h"
#include "app/LifeCycle.h"
#include "app/LoopHeartbeat.h"
#include "app/ModuleOptions.h"
#include "app/StartupReport.h"
#include "cluster/StoreOutage.h"
#include "config/ConfigParts.h"
#include "core/ClusterSettings.h"
#include "core/DateTime.h"
#include "core/MainLoop.h"
#include "core/ServerControl.h"
#include "core/ServerIdentity.h"
#include "core/Settings.h"
#include "core/TrafficCounters.h"
#include "http/HttpParts.h"
#include "http/HttpServerState.h"
#include "log/LogChannels.h"
#include "outside/OutsideParts.h"
#include "outside/OutsideWorld.h"
#include "registry/Registries.h"
#include "socket/SocketParts.h"
#include "socket/SocketServerState.h"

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
namespace cluster {
class ClusterNode;
}

class ParloModule final : public ServerControl, private app::ServerSteps {
 public:
  explicit ParloModule(ModuleOptions options);
  // Quits first when no quit has run (serving the loop until it has ended).
  ~ParloModule() override;

  // ServerControl, any thread (runAndWait: not the loop's).
  void submit(ServerCommand command, CommandDone done = {}) override;
  bool runAndWait(ServerCommand command) override;
  void requestRestart(int32_t delaySeconds) override;
  bool socketServerActive() const override;
  bool httpServerActive() const override;
  std::vector<uint16_t> httpPorts() const override;
  bool adminServerActive() const override;
  std::string unhealthyReason() const override;
  ClusterFigures clusterFigures() const override;

  const ModuleOptions& options() const { return options_; }
  std::vector<uint16_t> socketPorts() const { return socketServer.ports(); }
  // The parts each subsystem works on.
  socket::SocketParts& socketParts() { return socketParts_; }
  http::HttpParts& httpParts() { return httpParts_; }
  outside::OutsideParts& outsideParts() { return outsideParts_; }
  config::ConfigParts& configParts() { return configParts_; }

  // The administration HTTP server (started by the module's creation, runs
  // until the quit).
  admin::AdminHttpServer& adminServer() { return *adminServer_; }
  // The news report (timerNovinky, loadNewsPlugin, showNewsNow).
  outside::NewsReport& news() { return *news_; }
  // The thread of the master-server notices and program starts.
  outside::OutsideWorker& outsideWorker() { return outside.worker; }
  // This node's part of the cluster while the socket server runs in cluster
  // mode, else null. Main loop only.
  cluster::ClusterNode* clusterNode() { return cluster_.get(); }
  bool quitting() const { return lifeCycle_.quitting(); }
  bool ended() const { return lifeCycle_.ended(); }

 private:
  const ModuleOptions options_;

 public:
  // The parts, in the order they are made (and the reverse of their end).
  MainLoop loop;
  Clock clock;
  ServerIdentity identity;
  log::LogChannels log;             // thread safe
  Registries registries;            // see Registries
  SharedTexts texts;                // thread safe
  accounts::AdminAccounts admin;    // thread safe; the file is replaced by a reload
  TrafficCounters traffic;          // thread safe
  socket::SocketServerState socketServer;
  http::HttpServerState httpServer;
  outside::OutsideWorld outside;    // thread safe

 private:
  // app::ServerSteps, on the loop thread.
  void startSocket() override;
  bool socketStartSettled() override;
  void finishSocketStart() override;
  bool beginSocketStop() override;
  bool socketConnectionsGone() override;
  void abortSocketConnections() override;
  void finishSocketStop() override;
  void startHttp() override;
  bool beginHttpStop() override;
  bool httpHandlersIdle() override;
  void finishHttpStop() override;
  void reload() override;
  void stopAdminServer() override;
  void runStopPrograms() override;
  void finishOutsideWork(LoopClock::time_point deadline) override;

  // The start-time programs (first start only), on the worker.
  void startProgramsOnce();
  // Parts of a reload (ModuleReload.cpp), each adding to what was applied
  // and what was not.
  void reloadAdminFile(std::vector<std::string>& applied, std::vector<std::string>& notApplied);
  // The file server's settings, while it runs: in force for the requests
  // that start after the reload; what only its start applies is named.
  void reloadFileServer(std::vector<std::string>& applied, std::vector<std::string>& notApplied);
  void reportRestartSections(std::vector<std::string>& notApplied);
  // Cluster mode: false while the shared store is out of reach, which makes
  // the server unhealthy. A single server has no shared store. Any thread.
  bool clusterStoreReachable() const { return !clusterStatus_.enabled || clusterStatus_.reachable; }
  // The socket start's second half: binds the endpoints and says so (when
  // `listen`), then hands the start on to the master servers, the
  // start-time programs and the news report.
  void listenSocket(bool listen);
  // In cluster mode, begins the node's join (false, with the reason logged,
  // when the settings do not allow one).
  bool beginClusterJoin();
  // While a joined node's socket server runs: watches the store link; past
  // nodeTimeOut out of reach the node is cut off (StoreOutage.h).
  void watchClusterStore();
  void stopWatchingClusterStore();
  void cutOffFromCluster();
  // The socket server no longer uses the node; it leaves the cluster (its
  // link gets `grace` to deliver what is queued) and ends at the next start.
  void retireClusterNode(std::chrono::milliseconds grace);
  // admin.config with this node's --admin-port.
  accounts::AdminFile readAdminFile() const;

  // What the file server's configuration load fills (loop thread only); a
  // start puts a copy in force (httpServer.setSettings).
  HttpSettings httpSettingsLoaded_;
  // Constant after construction.
  socket::SocketParts socketParts_;
  http::HttpParts httpParts_;
  outside::OutsideParts outsideParts_;
  config::ConfigParts configParts_;
  std::unique_ptr<socket::XmlSocketHandler> xmlHandler_;
  std::unique_ptr<net::TcpServer> xmlServer_;
  std::unique_ptr<http::HttpListener> httpServer_;
  std::unique_ptr<outside::NewsReport> news_;
  std::unique_ptr<admin::AdminHttpServer> adminServer_;
  app::LifeCycle lifeCycle_;
  // The administrator file's notes and the administration server's start
  // errors, posted by the first socket-server start.
  app::StartupReport startupReport_;

  // Cluster mode (ClusterSettings.h): the section as loaded; the link's
  // figures (self-synchronised).
  ClusterSettings clusterSettings_;
  ClusterStatus clusterStatus_;

  // Loop thread only.
  // This node in the cluster while the socket server runs (or starts), and
  // the one a stop closed, whose threads end within the leave grace.
  std::unique_ptr<cluster::ClusterNode> cluster_;
  std::unique_ptr<cluster::ClusterNode> retiringCluster_;
  std::optional<cluster::StoreOutage> storeOutage_;
  MainLoop::TimerId storeWatchTimer_ = 0;
  // Closes connections that have not logged in within loginTimeOut; runs
  // while the socket server does.
  MainLoop::TimerId loginTimer_ = 0;
  // The connections a stop under way is ending.
  std::vector<std::shared_ptr<net::Connection>> stopping_;
  // The socket-server section as the running socket server read it at its
  // start (empty while it is stopped): a reload compares.
  std::string socketSectionInForce_;
  std::string clusterSectionInForce_;  // likewise, the cluster section
  // Constant after construction; its timer runs on the loop.
  std::unique_ptr<app::LoopHeartbeat> heartbeat_;
};

}  // namespace parlo
