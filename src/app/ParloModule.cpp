/*
 * Wires the parts of the server together and carries out the steps by which the life cycle starts
 * and stops the socket and HTTP servers. Commands are queued to the life cycle, which calls the
 * step methods on the loop thread. A socket start loads the configuration, joins the cluster when
 * one is configured and then listens; a stop ends the sessions, waits for them on timers, then
 * closes the listeners and clears the configuration. Notices to the master servers go to the
 * outside worker, so the loop does not wait for them. A start or stop of a server already in that
 * state does nothing.
 */
#include "app/ParloModule.h"

#include <future>
#include <stdexcept>

#include "actions/Actions.h"
#include "admin/AdminHttpServer.h"
#include "cluster/ClusterNode.h"
#include "cluster/ConfigHash.h"
#include "config/ConfigLoader.h"
#include "core/EndpointChoice.h"
#include "core/Platform.h"
#include "config/ClusterSection.h"
#include "http/HttpFileServer.h"
#include "http/HttpListener.h"
#include "net/TcpServer.h"
#include "outside/MasterNotices.h"
#include "outside/NewsReport.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/ClusterDelivery.h"
#include "socket/Leave.h"
#include "socket/XmlSocketHandler.h"

namespace parlo {

namespace {

// The socket and file servers take their white list as in force only when
// its text is longer than 15 characters; a shorter list that names an
// address is configured yet admits everybody, which the log says.
void reportIdleWhiteList(const SharedTexts& texts, log::LogChannels& log, const char* server) {
  // Lengths 2 to 15 are reported. An empty text or a single character counts as no list at all,
  // and from 16 characters on the list is in force.
  std::string list = texts.get(&SharedTexts::whiteList);
  if (list.size() > 1 && list.size() <= 15)
    log.logServer(std::string("White list not in force on the ") + server + " (15 characters or fewer): " + list);
}

// The health check's limit on the age of the main loop's last heartbeat.
constexpr std::chrono::milliseconds kHealthyLoopAge{1000};

// Only the stop pause comes from the module's options; the drain, handler and settle limits keep
// the defaults of LifeCycleTimes.
app::LifeCycleTimes lifeCycleTimes(const ModuleOptions& o) {
  app::LifeCycleTimes times;
  times.stopPause = o.stopPause;
  return times;
}

}  // namespace

ParloModule::ParloModule(ModuleOptions options)
    : options_(std::move(options)),
      loop(options_.loopClock),
      identity(options_.homeFolder),
      log(clock),
      outside(log),
      socketParts_{loop, clock, identity, log, registries, texts, admin, traffic, socketServer, *this, &socket::findAction},
      httpParts_{identity, log, registries, texts, admin, httpServer, outside, socketParts_},
      outsideParts_{loop, identity, log, registries, outside},
      configParts_{clock,         identity,      log, registries, socketServer.settings, httpSettingsLoaded_,
                   outside.newsSettings, outside.settings, texts, clusterSettings_},
      lifeCycle_(loop, *this, lifeCycleTimes(options_)) {
  // The accounts and endpoints of admin.config must be in place before the administration server
  // starts at the end of this constructor.
  admin.replace(readAdminFile());
  startupReport_.noteAdminFile(*admin.file());
  // The handler and the TCP server need each other: the server is built on the handler, and only
  // then can the handler be attached to the server.
  xmlHandler_ = std::make_unique<socket::XmlSocketHandler>(socketParts_);
  xmlServer_ = std::make_unique<net::TcpServer>(*xmlHandler_, options_.ioThreads, options_.sendQueueLimitBytes);
  xmlHandler_->attach(*xmlServer_);
  socketServer.setTcpServer(*xmlServer_);
  httpServer_ = http::makeHttpFileServer(httpParts_);
  news_ = std::make_unique<outside::NewsReport>(outsideParts_);
  news_->loadNewsPlugin();
  heartbeat_ = std::make_unique<app::LoopHeartbeat>(loop, options_.heartbeat, options_.onHeartbeat);
  adminServer_ = std::make_unique<admin::AdminHttpServer>(socketParts_);
  // Errors met while the administration server starts are kept in the report until the first
  // socket start posts it to the log.
  startupReport_.collectErrors(log, [this] { adminServer_->startAdminServer(); });
}

ParloModule::~ParloModule() {
  // A module ends with a quit: the servers stop, clients are told, the
  // stop-time programs run.
  if (!lifeCycle_.ended()) {
    lifeCycle_.submit(ServerCommand::Quit);
    while (!lifeCycle_.ended()) loop.run();
  }
  // The shared users belong to the cluster node, so the socket server lets go of them before the
  // node is destroyed.
  socketServer.setSharedUsers(nullptr);
  cluster_.reset();
  retiringCluster_.reset();
  news_.reset();
  // An exception that left a destructor would end the program, so it is logged here. The log files
  // are closed last for the same reason: this clean-up may still write to them.
  try {
    config::clearSocketServer(configParts_);
    config::clearHttpServer(configParts_);
  } catch (const std::exception& e) {
    log.logError(std::string("free method: ") + e.what());
  }
  log.closeAll();
}

void ParloModule::submit(ServerCommand command, CommandDone done) { lifeCycle_.submit(command, std::move(done)); }

// Blocks the calling thread, without a time limit, until the life cycle has answered the command,
// and returns the flag it passes on. On the loop thread this would wait for a command that only
// the loop can run, hence the exception.
bool ParloModule::runAndWait(ServerCommand command) {
  if (loop.inLoopThread()) throw std::logic_error("a server command cannot be awaited on the main loop");
  // The promise is shared because a std::function must be copyable and a promise can only be
  // moved.
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = result->get_future();
  submit(command, [result](bool r) { result->set_value(r); });
  return ran.get();
}

void ParloModule::requestRestart(int32_t delaySeconds) {
  // Takes effect at once, before the delay runs out, so unhealthyReason() reports the server as
  // not accepting while the restart is still armed.
  socketServer.acceptingConnections = false;
  lifeCycle_.requestRestart(delaySeconds);
}

bool ParloModule::socketServerActive() const { return xmlServer_->active(); }

bool ParloModule::adminServerActive() const { return adminServer_->active(); }

// Gives the first reason that applies, or an empty text when healthy. With the default heartbeat
// of 250 ms, about four beats in a row must be missed before the loop counts as wedged.
std::string ParloModule::unhealthyReason() const {
  if (!xmlServer_->active() || !socketServer.acceptingConnections) return "the socket server is not accepting connections";
  if (!heartbeat_->lastBeatWithin(kHealthyLoopAge)) return "the main loop has not run a job within the last second";
  if (!clusterStoreReachable()) return "the cluster store is out of reach";
  return "";
}

// Each figure is loaded by itself, so together they may mix values of slightly different moments.
ClusterFigures ParloModule::clusterFigures() const {
  return ClusterFigures{clusterStatus_.enabled.load(), clusterStatus_.reachable.load(),
                        clusterStatus_.roundTripMicros.load(), clusterStatus_.reconnects.load(),
                        clusterStatus_.users.load()};
}

// The port overrides are applied at every read, so a reload compares endpoints that went through
// the same change as those in force and does not report an overridden port as a difference.
accounts::AdminFile ParloModule::readAdminFile() const {
  accounts::AdminFile file = accounts::loadAdminFile(identity.homePath("admin.config"));
  app::overridePorts(file.adminEndpoints, options_.ports.admin);
  return file;
}

bool ParloModule::httpServerActive() const { return httpServer_->active(); }

std::vector<uint16_t> ParloModule::httpPorts() const { return httpServer_->boundPorts(); }

// Both server starts come here. The list is taken on the loop thread, and the job on the worker
// owns its copy.
void ParloModule::startProgramsOnce() {
  std::vector<TExternalApp> programs = outside.apps.takeStartList(outsideParts_);
  if (programs.empty()) return;
  outside.worker.post([this, programs = std::move(programs)] { outside.apps.startExternalApps(outsideParts_, programs); });
}

void ParloModule::startSocket() {
  if (xmlServer_->active()) return;
  news_->disarm();
  texts.set(&SharedTexts::reservedNickNames, "#server#xml#admin#");
  admin.loginAttempts.clear();
  socketServer.connectionCounter = 0;
  log.switches.isLogging = log.switches.isLoggingMsg = log.switches.isLoggingError = false;
  socketServer.helpMode = config::loadSocketConfigForStart(configParts_);
  // The overrides must follow the load, which fills in the endpoints and cluster settings that
  // they replace.
  app::overridePorts(registries.socketEndpoints, options_.ports.socket);
  config::applyClusterOverrides(clusterSettings_, options_.cluster);
  // The section texts are kept as they were at this start; a reload compares them with the files
  // to tell which changes wait for the next start.
  socketSectionInForce_ = config::sectionText(configParts_, "socket-server");
  clusterSectionInForce_ = config::sectionText(configParts_, "cluster");
  startupReport_.post(log);  // the first start: what the module's creation found
  // The node closed by the last stop has had its grace.
  retiringCluster_.reset();
  // There are three ways on: without a cluster the server listens now; with a join under way
  // finishSocketStart() goes on later; with a join that could not begin nothing listens, but
  // listenSocket(false) still sends the notices and starts the programs.
  if (!clusterSettings_.enabled()) return listenSocket(true);
  // A node listens once it has joined (finishSocketStart).
  if (!beginClusterJoin()) listenSocket(false);
}

// Begins the join and returns without waiting for its outcome, which socketStartSettled() looks
// for. False means that the join did not begin; the reason is then in the log.
bool ParloModule::beginClusterJoin() {
  std::string problem = cluster::joinProblem(clusterSettings_);
  if (!problem.empty()) {
    log.logError("Cluster: " + problem + ": the node does not join");
    return false;
  }
  std::string node = clusterSettings_.node;
  // A node without a configured name is called after its host and first socket port: host "alpha"
  // with port 8080 gives "alpha:8080", and without endpoints "alpha:0". Nodes on one host thus
  // differ by their first port.
  if (node.empty()) {
    int32_t port = registries.socketEndpoints.empty() ? 0 : registries.socketEndpoints.front().port;
    node = hostName() + ":" + std::to_string(port);
  }
  try {
    // A store that lost its data is a restart of the whole cluster: each node
    // restarts its socket server (the stop notice to its clients, the rooms
    // and variables as configured) and joins the new epoch.
    cluster::ClusterNode::Handlers handlers;
    handlers.startAgain = [this] { requestRestart(0); };
    // Delivered by the I/O threads, within their turns: a member of a busy
    // room gets the notices from other nodes in the writes that carry this
    // node's.
    handlers.onMessage = [this](const cluster::BusMessage& message) {
      // The message is captured by value, because the job runs after this handler has returned.
      xmlServer_->post([this, message] { socket::deliverBusMessage(socketParts_, message); });
    };
    handlers.hasAdmins = [this] {
      socket::ContextsLock lock(socketParts_);
      return lock.adminCount() > 0;
    };
    // The rooms and variables are the cluster's, which the configured ones seed.
    socketServer.registrySync.reset();
    handlers.onSnapshot = [this](const cluster::RegistrySnapshot& snapshot) {
      socketServer.registrySync.load(socketParts_, snapshot);
    };
    // After a new subscription the whole registry is loaded again, rather than only the changes
    // that arrive from then on.
    handlers.onResubscribed = [this] {
      admin.loginAttempts.settle();
      socketServer.registrySync.reloadAll(socketParts_);
    };
    cluster::ClusterNode::RegistrySeed seed;
    {
      // The block limits the read lock to the copying of the rooms and variables; it is released
      // before the node is built.
      RegistryReadLock lock(registries);
      seed = {registries.rooms, registries.variables};
    }
    cluster_ = std::make_unique<cluster::ClusterNode>(loop, log, clusterStatus_, clusterSettings_, node,
                                                      cluster::domainSectionsHash(registries),
                                                      cluster::domainNames(registries), std::move(handlers),
                                                      std::move(seed));
    cluster_->presence().join();
  } catch (const std::exception& e) {
    // A node that was built but failed to join is dropped, so that the steps that test cluster_
    // see a server without a node.
    cluster_.reset();
    log.logError(std::string("Cluster: ") + e.what() + ": the node does not join");
    return false;
  }
  return true;
}

// Without a node there is nothing to wait for, so a start outside a cluster settles at once.
bool ParloModule::socketStartSettled() { return !cluster_ || cluster_->settled(); }

void ParloModule::finishSocketStart() {
  // Nothing is left to do when startSocket() has already gone through listenSocket(): then there
  // is no node, or the server is active.
  if (!cluster_ || xmlServer_->active()) return;
  if (cluster_->presence().joined()) {
    {
      // Event numbers start again with a store that lost its data.
      socket::ContextsLock lock(socketParts_);
      socketServer.recentRoomEvents.clear();
    }
    // The shared users and login attempts are connected before listening, so that the first client
    // admitted already meets the cluster's state.
    socketServer.setSharedUsers(cluster_->users());
    admin.loginAttempts.setShare([this](const std::string& peerIp, bool forgotten) {
      socket::tellAdminTryElsewhere(socketParts_, peerIp, forgotten);
    });
    return listenSocket(true);
  }
  // The refusal is logged; the node takes no part in the cluster.
  if (!cluster_->presence().settled())
    log.logError("Cluster: node join did not settle in time: the node does not join");
  retireClusterNode(std::chrono::milliseconds(0));
  listenSocket(false);
}

// Needs a node in cluster_. The server is detached from it first, then it leaves and is parked in
// retiringCluster_, which keeps its link alive for the grace time. Afterwards cluster_ is empty;
// the parked node is destroyed at the next socket start or with the module.
void ParloModule::retireClusterNode(std::chrono::milliseconds grace) {
  socketServer.setSharedUsers(nullptr);
  admin.loginAttempts.setShare({});
  cluster_->leave(grace);
  retiringCluster_ = std::move(cluster_);
}

// Ends every socket start, whether or not it may listen. The master notice, the start programs and
// the news timer follow in each case; "#" stays as the bound text when no endpoint was chosen.
void ParloModule::listenSocket(bool listen) {
  std::string bound = "#";
  if (listen) {
    try {
      EndpointChoice choice = chooseEndpoints(
          registries.socketEndpoints, localAddressText(),
          [&](const std::string& ip) { log.logError("Socket problem IP: " + ip); },
          [&](const std::string& ipPort) { log.logError("Socket problem port: " + ipPort); });
      bound = choice.bound;
      std::vector<net::Endpoint> endpoints;
      for (auto& ep : choice.endpoints) endpoints.push_back(net::Endpoint{ep.ip, static_cast<uint16_t>(ep.port), ep.kind});
      const bool anyEndpoint = !endpoints.empty();
      xmlServer_->setEndpoints(std::move(endpoints), socketServer.settings.listenQueue);
      // When every configured endpoint was skipped the server stays off rather
      // than running with nothing to listen on.
      if (anyEndpoint) xmlServer_->activate();
      socketServer.acceptingConnections = xmlServer_->active();
      if (xmlServer_->active()) {
        log.writeEventLog("Start socket server");
        socketServer.startTime = clock.nowDateTime();
        log.logServer(socketServer.helpMode ? "Start socket server help" : "Start socket server");
        reportIdleWhiteList(texts, log, "socket server");
        // The timer is created only when none runs; beginSocketStop() stops it and sets the id
        // back to 0.
        if (loginTimer_ == 0)
          loginTimer_ = loop.startTimer(std::chrono::seconds(1), [this] {
            socket::closeExpiredLogins(socketParts_);
            socket::closeSilentProxies(socketParts_);
            socketServer.registrySync.expireWaits();
          });
      }
    } catch (const std::exception& e) {
      log.logError(std::string("Start socket server: ") + e.what());
    }
  }
  // A node that serves no clients does not stay in the cluster. Retiring it empties cluster_, so
  // the store watch below is not started either.
  if (!xmlServer_->active() && cluster_) retireClusterNode(std::chrono::milliseconds(0));
  if (cluster_) watchClusterStore();
  outside.worker.post([this, servers = registries.masterServers, bound] {
    outside::notifySocketStart(outsideParts_, servers, bound);
  });
  startProgramsOnce();
  news_->arm();
}

// Looks at the store four times a second and acts only when its state changes. With a nodeTimeOut
// of 20, an outage is acted on after about 20 seconds, plus up to a quarter of a second until the
// next look.
void ParloModule::watchClusterStore() {
  if (storeWatchTimer_ != 0) return;
  storeOutage_.emplace(std::chrono::seconds(clusterSettings_.nodeTimeOut));
  storeWatchTimer_ = loop.startTimer(std::chrono::milliseconds(250), [this] {
    switch (storeOutage_->observe(clusterStatus_.reachable, cluster::StoreOutage::Clock::now())) {
      case cluster::StoreOutage::Change::CutOff:
        cutOffFromCluster();
        break;
      case cluster::StoreOutage::Change::Back:
        socketServer.cutOffFromCluster = false;
        log.logServer("Cluster: store back: the node admits clients again");
        break;
      case cluster::StoreOutage::Change::None:
        break;
    }
  });
}

void ParloModule::stopWatchingClusterStore() {
  if (storeWatchTimer_ != 0) loop.stopTimer(storeWatchTimer_);
  storeWatchTimer_ = 0;
  storeOutage_.reset();
  // Clears the mark as well, so that a cut-off during this run does not keep clients out after the
  // next start.
  socketServer.cutOffFromCluster = false;
}

void ParloModule::cutOffFromCluster() {
  // Set before the sessions end, so that a client that connects again at once is already turned
  // away.
  socketServer.cutOffFromCluster = true;
  log.logError("Cluster: store out of reach for " + std::to_string(clusterSettings_.nodeTimeOut) +
               " s: the node ends its sessions and admits nobody until the store is back");
  socket::endEverySession(socketParts_, "Disconnect cluster: ");
}

// Only begins the stop: new connections are refused and the timers end before the sessions are
// told to close. False tells the life cycle that there is nothing to stop.
bool ParloModule::beginSocketStop() {
  if (!xmlServer_->active()) return false;
  log.writeEventLog("Stop socket server");
  socketServer.acceptingConnections = false;
  if (loginTimer_ != 0) loop.stopTimer(loginTimer_);
  loginTimer_ = 0;
  stopWatchingClusterStore();
  texts.set(&SharedTexts::reservedNickNames, "");
  socketServer.connectionCounter = 0;
  socketServer.settings.maxMsgLength = 0;
  // The connections are kept so that abortSocketConnections() can cut off those that do not end by
  // themselves.
  stopping_ = socket::endEverySession(socketParts_, "Disconnect stop: ");
  // The connections end once their queues are delivered and their leave
  // handling has run; the life cycle waits for that on timers.
  return true;
}

bool ParloModule::socketConnectionsGone() { return xmlServer_->liveConnections() == 0; }

void ParloModule::abortSocketConnections() {
  for (auto& c : stopping_) c->abort();
}

// The clean-up of the clients and the closing of the listeners each catch their own errors, so a
// failure in one does not keep the other, or the clearing of the configuration, from running.
void ParloModule::finishSocketStop() {
  try {
    socket::ContextsLock lock(socketParts_);
    lock.clear();
  } catch (const std::exception& e) {
    log.logError(std::string("Stop socket server disconnect: ") + e.what());
  }
  stopping_.clear();
  // The clients have left: the node leaves the cluster; the link gets a
  // moment to deliver that (their nicknames freed first), and ends with the
  // next start or the program.
  if (cluster_) retireClusterNode(options_.clusterLeaveGrace);
  try {
    xmlServer_->deactivate();
  } catch (const std::exception& e) {
    log.logError(std::string("Stop socket server active: ") + e.what());
  }
  config::clearSocketServer(configParts_);
  socketSectionInForce_.clear();
  clusterSectionInForce_.clear();
  log.logServer("Stop socket server");
  log.closeAll();
  outside.worker.post([this, servers = registries.masterServers] { outside::notifySocketStop(outsideParts_, servers); });
}

void ParloModule::startHttp() {
  if (httpServer_->active()) return;
  news_->disarm();
  std::string addressText = localAddressText();
  httpServer.helpMode = config::loadHttpConfigForStart(configParts_);
  app::overridePorts(registries.httpEndpoints, options_.ports.http);
  // The load fills httpSettingsLoaded_ only; this puts the settings in force, which must happen
  // before the server is activated and takes requests.
  httpServer.setSettings(httpSettingsLoaded_);
  std::string bound = "#";
  try {
    EndpointChoice choice = chooseEndpoints(
        registries.httpEndpoints, addressText, [&](const std::string& ip) { log.logError("Http problem IP: " + ip); },
        [&](const std::string& ipPort) { log.logError("Http problem port: " + ipPort); });
    bound = choice.bound;
    // Without an accepted endpoint nothing listens (rather than a port of
    // the system's choosing on every address).
    if (!choice.endpoints.empty()) httpServer_->activate(choice.endpoints);
    if (httpServer_->active()) {
      log.writeEventLog("Start http server");
      log.logServer(httpServer.helpMode ? "Start http server help" : "Start http server");
      reportIdleWhiteList(texts, log, "http server");
    }
  } catch (const std::exception& e) {
    log.logError(std::string("Start http server: ") + e.what());
  }
  outside.worker.post([this, servers = registries.masterServers, bound] {
    outside::notifyHttpStart(outsideParts_, servers, bound);
  });
  startProgramsOnce();
  news_->arm();
}

// Returns true even when the deactivation threw, so that the life cycle still goes on to wait for
// the handlers and to finish the stop.
bool ParloModule::beginHttpStop() {
  if (!httpServer_->active()) return false;
  log.writeEventLog("Stop http server");
  try {
    httpServer_->deactivate();
  } catch (const std::exception& e) {
    log.logError(std::string("Stop http server active: ") + e.what());
  }
  return true;
}

bool ParloModule::httpHandlersIdle() { return httpServer_->handlersIdle(); }

// Comes after the wait for the handlers, because it clears the registries and plug-ins that a
// running handler uses.
void ParloModule::finishHttpStop() {
  config::clearHttpServer(configParts_);
  log.logServer("Stop http server");
  log.closeAll();
  outside.worker.post([this, servers = registries.masterServers] { outside::notifyHttpStop(outsideParts_, servers); });
}

void ParloModule::stopAdminServer() {
  try {
    adminServer_->stop();
  } catch (const std::exception& e) {
    log.logError(std::string("Stop http admin server active close dataModule: ") + e.what());
  }
}

void ParloModule::runStopPrograms() {
  // Program starts return at once: they run here, before the time left for
  // the outside world is spent on notices.
  try {
    outside.apps.stopExternalApps(outsideParts_);
  } catch (const std::exception& e) {
    log.logError(std::string("appStop close dataModule: ") + e.what());
  }
}

void ParloModule::finishOutsideWork(LoopClock::time_point deadline) {
  // The deadline is on the loop's clock, which the options may replace, while the worker counts on
  // the steady clock. The time left is therefore carried over: 3 seconds left become 3 seconds
  // from the steady now, and a deadline already past becomes no wait.
  auto left = deadline - loop.now();
  outside.worker.finish(std::chrono::steady_clock::now() + std::max(left, decltype(left)::zero()));
  // Drained after the worker has finished, since its last jobs may still have written to the log.
  log.drain();
}

}  // namespace parlo
