#include "app/ParloModule.h"

#include "admin/AdminHttpServer.h"
#include "config/ConfigLoader.h"
#include "core/EndpointChoice.h"
#include "core/Locks.h"
#include "core/Platform.h"
#include "http/HttpFileServer.h"
#include "http/HttpListener.h"
#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "outside/MasterNotices.h"
#include "outside/NewsReport.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "socket/XmlSocketHandler.h"

namespace parlo {

namespace {

// The socket and file servers take their white list as in force only when
// its text is longer than 15 characters; a shorter list that names an
// address is configured yet admits everybody, which the log says.
void reportIdleWhiteList(ServerContext& m, const char* server) {
  std::string list = m.texts.get(&SharedTexts::whiteList);
  if (list.size() > 1 && list.size() <= 15)
    m.logServer(std::string("White list not in force on the ") + server + " (15 characters or fewer): " + list);
}

app::LifeCycleTimes lifeCycleTimes(const ModuleOptions& o) {
  app::LifeCycleTimes times;
  times.stopPause = o.stopPause;
  return times;
}

}  // namespace

ParloModule::ParloModule(ModuleOptions options)
    : ServerContext(std::move(options)),
      outsideWorker_([this](std::string line) { logError(std::move(line)); }, [this] { httpClient_.cutOff(); }),
      lifeCycle_(loop, *this, lifeCycleTimes(this->options())) {
  xmlHandler_ = std::make_unique<socket::XmlSocketHandler>(*this);
  const ModuleOptions& o = this->options();
  xmlServer_ = std::make_unique<net::TcpServer>(*xmlHandler_, o.ioThreads, o.sendQueueLimitBytes);
  xmlHandler_->attach(*xmlServer_);
  socketServer_ = xmlServer_.get();
  httpServer_ = http::makeHttpFileServer(*this);
  news_ = std::make_unique<outside::NewsReport>(*this);
  news_->loadNewsPlugin();
  adminServer_ = std::make_unique<admin::AdminHttpServer>(*this);
  adminServer_->startAdminServer();
}

ParloModule::~ParloModule() {
  // A module ends with a quit: the servers stop, clients are told, the
  // stop-time programs run.
  if (!lifeCycle_.ended()) {
    lifeCycle_.submit(ServerCommand::Quit);
    while (!lifeCycle_.ended()) loop.run();
  }
  news_.reset();
  try {
    config::clearSocketServer(*this);
    config::clearHttpServer(*this);
  } catch (const std::exception& e) {
    logError(std::string("free method: ") + e.what());
  }
  log.closeAll();
}

void ParloModule::submit(ServerCommand command, CommandDone done) { lifeCycle_.submit(command, std::move(done)); }

void ParloModule::requestRestart(int32_t delaySeconds) {
  acceptingConnections = false;
  lifeCycle_.requestRestart(delaySeconds);
}

bool ParloModule::socketServerActive() const { return xmlServer_->active(); }

bool ParloModule::adminServerActive() const { return adminServer_->active(); }

bool ParloModule::httpServerActive() const { return httpServer_->active(); }

std::vector<uint16_t> ParloModule::httpPorts() const { return httpServer_->boundPorts(); }

void ParloModule::startProgramsOnce() {
  std::vector<TExternalApp> programs = externalApps_.takeStartList(*this);
  if (programs.empty()) return;
  outsideWorker_.post([this, programs = std::move(programs)] { externalApps_.startExternalApps(*this, programs); });
}

void ParloModule::startSocket() {
  if (xmlServer_->active()) return;
  news_->disarm();
  std::string addressText = localAddressText();
  texts.set(&SharedTexts::reservedNickNames, "#server#xml#admin#");
  admin.loginAttempts.clear();
  connectionCounter = 0;
  log.switches.isLogging = log.switches.isLoggingMsg = log.switches.isLoggingError = false;
  helpMode = config::loadSocketConfigForStart(*this);
  std::string bound = "#";
  try {
    EndpointChoice choice = chooseEndpoints(
        registries.socketEndpoints, addressText, [&](const std::string& ip) { logError("Socket problem IP: " + ip); },
        [&](const std::string& ipPort) { logError("Socket problem port: " + ipPort); });
    bound = choice.bound;
    std::vector<net::Endpoint> endpoints;
    for (auto& ep : choice.endpoints) endpoints.push_back(net::Endpoint{ep.ip, static_cast<uint16_t>(ep.port), ep.kind});
    const bool anyEndpoint = !endpoints.empty();
    xmlServer_->setEndpoints(std::move(endpoints), socketSettings.listenQueue);
    // When every configured endpoint was skipped the server stays off rather
    // than running with nothing to listen on.
    if (anyEndpoint) xmlServer_->activate();
    acceptingConnections = xmlServer_->active();
    if (xmlServer_->active()) {
      log.writeEventLog("Start socket server");
      socketStartTime = clock.nowDateTime();
      logServer(helpMode ? "Start socket server help" : "Start socket server");
      reportIdleWhiteList(*this, "socket server");
      if (loginTimer_ == 0)
        loginTimer_ = loop.startTimer(std::chrono::seconds(1), [this] { socket::closeExpiredLogins(*this); });
    }
  } catch (const std::exception& e) {
    logError(std::string("Start socket server: ") + e.what());
  }
  outsideWorker_.post([this, servers = registries.masterServers, bound] {
    outside::notifySocketStart(*this, servers, bound);
  });
  startProgramsOnce();
  news_->arm();
}

bool ParloModule::beginSocketStop() {
  if (!xmlServer_->active()) return false;
  log.writeEventLog("Stop socket server");
  acceptingConnections = false;
  if (loginTimer_ != 0) loop.stopTimer(loginTimer_);
  loginTimer_ = 0;
  texts.set(&SharedTexts::reservedNickNames, "");
  connectionCounter = 0;
  socketSettings.maxMsgLength = 0;
  socket::ContextsLock lock(*this);
  stopping_ = lock.entries();
  for (auto& entry : stopping_) {
    TClient& c = socket::ContextsLock::client(entry);
    try {
      logServer("Disconnect stop: " + log::escapeLogText(c.nickName) + " [" + c.peerIp + "]");
      if (c.isLoggedIn) {
        socket::sendMsg(*this, c, socket::disconnectNotice(DisconnectReason::ServerStopping));
        socket::cleanUpClient(*this, c);
      }
      c.closeAfterFlush();
    } catch (const std::exception& e) {
      logError(std::string("Stop socket server odhlaseni: ") + e.what());
    }
  }
  // The connections end once their queues are delivered and their leave
  // handling has run; the life cycle waits for that on timers.
  return true;
}

bool ParloModule::socketConnectionsGone() { return xmlServer_->liveConnections() == 0; }

void ParloModule::abortSocketConnections() {
  for (auto& c : stopping_) c->abort();
}

void ParloModule::finishSocketStop() {
  try {
    socket::ContextsLock lock(*this);
    lock.clear();
  } catch (const std::exception& e) {
    logError(std::string("Stop socket server disconnect: ") + e.what());
  }
  stopping_.clear();
  try {
    xmlServer_->deactivate();
  } catch (const std::exception& e) {
    logError(std::string("Stop socket server active: ") + e.what());
  }
  config::clearSocketServer(*this);
  logServer("Stop socket server");
  log.closeAll();
  outsideWorker_.post([this, servers = registries.masterServers] { outside::notifySocketStop(*this, servers); });
}

void ParloModule::startHttp() {
  if (httpServer_->active()) return;
  news_->disarm();
  std::string addressText = localAddressText();
  httpHelpMode = config::loadHttpConfigForStart(*this);
  std::string bound = "#";
  try {
    EndpointChoice choice = chooseEndpoints(
        registries.httpEndpoints, addressText, [&](const std::string& ip) { logError("Http problem IP: " + ip); },
        [&](const std::string& ipPort) { logError("Http problem port: " + ipPort); });
    bound = choice.bound;
    // Without an accepted endpoint nothing listens (rather than a port of
    // the system's choosing on every address).
    if (!choice.endpoints.empty()) httpServer_->activate(choice.endpoints);
    if (httpServer_->active()) {
      log.writeEventLog("Start http server");
      logServer(httpHelpMode ? "Start http server help" : "Start http server");
      reportIdleWhiteList(*this, "http server");
    }
  } catch (const std::exception& e) {
    logError(std::string("Start http server: ") + e.what());
  }
  outsideWorker_.post([this, servers = registries.masterServers, bound] {
    outside::notifyHttpStart(*this, servers, bound);
  });
  startProgramsOnce();
  news_->arm();
}

bool ParloModule::beginHttpStop() {
  if (!httpServer_->active()) return false;
  log.writeEventLog("Stop http server");
  try {
    httpServer_->deactivate();
  } catch (const std::exception& e) {
    logError(std::string("Stop http server active: ") + e.what());
  }
  return true;
}

bool ParloModule::httpHandlersIdle() { return httpServer_->handlersIdle(); }

void ParloModule::finishHttpStop() {
  config::clearHttpServer(*this);
  logServer("Stop http server");
  log.closeAll();
  outsideWorker_.post([this, servers = registries.masterServers] { outside::notifyHttpStop(*this, servers); });
}

void ParloModule::stopAdminServer() {
  try {
    adminServer_->stop();
  } catch (const std::exception& e) {
    logError(std::string("Stop http admin server active close dataModule: ") + e.what());
  }
}

void ParloModule::runStopPrograms() {
  // Program starts return at once: they run here, before the time left for
  // the outside world is spent on notices.
  try {
    externalApps_.stopExternalApps(*this);
  } catch (const std::exception& e) {
    logError(std::string("appStop close dataModule: ") + e.what());
  }
}

void ParloModule::finishOutsideWork(LoopClock::time_point deadline) {
  auto left = deadline - loop.now();
  outsideWorker_.finish(std::chrono::steady_clock::now() + std::max(left, decltype(left)::zero()));
  log.drain();
}

}  // namespace parlo
