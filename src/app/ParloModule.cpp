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

}  // namespace

ParloModule::ParloModule(ModuleOptions options) : ServerContext(std::move(options)) {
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
  // The administration server goes first: its restart commands start
  // servers, and none may run while the others are switched off.
  try {
    adminServer_->stop();
  } catch (const std::exception& e) {
    logError(std::string("Stop http admin server active close dataModule: ") + e.what());
  }
  try {
    if (restartTimer_) loop.stopTimer(restartTimer_);
    stopSocketServer();
  } catch (const std::exception& e) {
    logError(std::string("Stop socket server active close dataModule: ") + e.what());
  }
  try {
    stopHttpServer();
  } catch (const std::exception& e) {
    logError(std::string("Stop http server active close dataModule: ") + e.what());
  }
  // Connections must be gone before the registries and the server go.
  loop.serveUntil([&] { return xmlServer_->liveConnections() == 0; }, std::chrono::seconds(10));
  // The stop-time programs run once every server has stopped listening.
  try {
    externalApps_.stopExternalApps(*this);
  } catch (const std::exception& e) {
    logError(std::string("appStop close dataModule: ") + e.what());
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

bool ParloModule::socketServerActive() const { return xmlServer_->active(); }

bool ParloModule::adminServerActive() const { return adminServer_->active(); }

void ParloModule::runSerialised(const std::function<void()>& fn) {
  std::lock_guard serial(startStopMutex_);
  fn();
}

void ParloModule::startSocketServer() {
  std::lock_guard serial(startStopMutex_);
  if (xmlServer_->active()) return;
  news_->disarm();
  std::string addressText = joinLines(localAddresses());
  texts.set(&SharedTexts::reservedNickNames, "#server#xml#admin#");
  admin.loginAttempts.clear();
  connectionCounter = 0;
  log.switches.isLogging = log.switches.isLoggingMsg = log.switches.isLoggingError = false;
  helpMode = false;
  try {
    config::loadSocketConfig(*this, true);
  } catch (const std::exception& e) {
    logError("Load config: " + config::describeLoadFailure(*this, e));
    helpMode = true;
    try {
      config::loadSocketConfig(*this, false);
    } catch (const std::exception& e2) {
      logError("Load config: " + config::describeLoadFailure(*this, e2));
    }
  }
  std::string bound = "#";
  try {
    EndpointChoice choice = chooseEndpoints(
        registries.socketEndpoints, addressText, [&](const std::string& ip) { logError("Socket problem IP: " + ip); },
        throttle, [&](const std::string& ipPort) { logError("Socket problem port: " + ipPort); });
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
  outside::notifySocketStart(*this, bound);
  externalApps_.startExternalApps(*this);
  news_->arm();
}

void ParloModule::stopSocketServer() {
  std::lock_guard serial(startStopMutex_);
  if (!xmlServer_->active()) return;
  log.writeEventLog("Stop socket server");
  acceptingConnections = false;
  if (loginTimer_ != 0) loop.stopTimer(loginTimer_);
  loginTimer_ = 0;
  texts.set(&SharedTexts::reservedNickNames, "");
  connectionCounter = 0;
  socketSettings.maxMsgLength = 0;
  std::vector<std::shared_ptr<net::Connection>> connections;
  {
    socket::ContextsLock lock(*this);
    connections = lock.entries();
    for (auto& entry : connections) {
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
      throttle.pause();
    }
  }
  try {
    // The connections end once their queues are delivered and their leave
    // handling has run; meanwhile the main loop keeps writing the lines
    // that handling posts.
    if (!loop.serveUntil([&] { return xmlServer_->liveConnections() == 0; }, std::chrono::seconds(5))) {
      for (auto& c : connections) c->abort();
      loop.serveUntil([&] { return xmlServer_->liveConnections() == 0; }, std::chrono::seconds(5));
    }
    socket::ContextsLock lock(*this);
    lock.clear();
  } catch (const std::exception& e) {
    logError(std::string("Stop socket server disconnect: ") + e.what());
  }
  connections.clear();
  loop.serveUntil([] { return false; }, options().stopPause);
  try {
    xmlServer_->deactivate();
  } catch (const std::exception& e) {
    logError(std::string("Stop socket server active: ") + e.what());
  }
  config::clearSocketServer(*this);
  logServer("Stop socket server");
  log.closeAll();
  outside::notifySocketStop(*this);
}

bool ParloModule::httpServerActive() const { return httpServer_->active(); }

std::vector<uint16_t> ParloModule::httpPorts() const { return httpServer_->boundPorts(); }

void ParloModule::startHttpServer() {
  std::lock_guard serial(startStopMutex_);
  if (httpServer_->active()) return;
  news_->disarm();
  std::string addressText;
  try {
    addressText = joinLines(localAddresses());
  } catch (...) {
    addressText.clear();
  }
  httpHelpMode = false;
  try {
    config::loadHttpConfig(*this, true);
  } catch (const std::exception& e) {
    logError("Load config: " + config::describeLoadFailure(*this, e));
    httpHelpMode = true;
    // A failure of this second load ends the start and reaches the caller.
    config::loadHttpConfig(*this, false);
  }
  std::string bound = "#";
  try {
    EndpointChoice choice = chooseEndpoints(
        registries.httpEndpoints, addressText, [&](const std::string& ip) { logError("Http problem IP: " + ip); },
        throttle, [&](const std::string& ipPort) { logError("Http problem port: " + ipPort); });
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
  outside::notifyHttpStart(*this, bound);
  externalApps_.startExternalApps(*this);
  news_->arm();
}

void ParloModule::stopHttpServer() {
  std::lock_guard serial(startStopMutex_);
  if (!httpServer_->active()) return;
  log.writeEventLog("Stop http server");
  try {
    httpServer_->deactivate();
  } catch (const std::exception& e) {
    logError(std::string("Stop http server active: ") + e.what());
  }
  config::clearHttpServer(*this);
  logServer("Stop http server");
  log.closeAll();
  outside::notifyHttpStop(*this);
}

void ParloModule::requestRestart(int32_t delaySeconds) {
  acceptingConnections = false;
  loop.post([this, delaySeconds] {
    loop.assertInLoopThread();
    restartDelay_ = delaySeconds;
    restartTicks_ = 0;
    acceptingConnections = false;
    if (restartTimer_) loop.stopTimer(restartTimer_);
    restartTimer_ = loop.startTimer(std::chrono::seconds(1), [this] { restartTick(); });
  });
}

void ParloModule::restartTick() {
  loop.assertInLoopThread();  // the restart timer's state is the main thread's
  if (++restartTicks_ < restartDelay_) return;
  loop.stopTimer(restartTimer_);
  restartTimer_ = 0;
  stopSocketServer();
  loop.serveUntil([] { return false; }, std::chrono::milliseconds(100));
  startSocketServer();
}

}  // namespace parlo
