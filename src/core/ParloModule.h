#pragma once
// The server module: owns the main loop, the log channels, the registries and
// settings, and the socket server, and runs the life cycle of the socket
// server (start, stop, delayed restart). One instance per server; several can
// live in one process (tests do).
//
// Threads: construct, destroy, start and stop on the main (loop) thread;
// starts and stops from other threads are serialised with those of the main
// thread. Members say how they are synchronised.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "admin/AdminState.h"
#include "core/Client.h"
#include "core/DateTime.h"
#include "core/Locks.h"
#include "core/MainLoop.h"
#include "core/Registries.h"
#include "core/Settings.h"
#include "core/TrafficCounters.h"
#include "log/LogChannels.h"
#include "outside/ExternalApps.h"
#include "outside/OutsideClient.h"

namespace parlo {

namespace net {
class TcpServer;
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

struct ModuleOptions {
  std::filesystem::path homeFolder = ".";
  // Threads that serve the socket connections (reads, handlers, leave
  // handling). One thread gives the most throughput: frames for a member of
  // a busy room gather into one write and nothing contends for the locks.
  // Name look-ups happen while accepting, so they never hold it up; more
  // threads help when handlers wait (protocol logging on, slow plug-ins).
  size_t ioThreads = 1;
  size_t sendQueueLimitBytes = 4 * 1024 * 1024;
  // Pause between ending the connections and closing the listeners at a stop.
  std::chrono::milliseconds stopPause{1000};
};

class ParloModule {
 public:
  // Creation of the module on the calling thread, which becomes the main thread.
  explicit ParloModule(ModuleOptions options);
  ~ParloModule();
  ParloModule(const ParloModule&) = delete;
  ParloModule& operator=(const ParloModule&) = delete;

  // Life cycle of the socket server. Any thread; serialised.
  void startSocketServer();
  void stopSocketServer();
  bool socketServerActive() const;
  // Arms the delayed restart (seconds from now). Any thread.
  void requestRestart(int32_t delaySeconds);

  // Life cycle of the HTTP file server. Any thread; serialised with every
  // other start and stop.
  void startHttpServer();
  void stopHttpServer();
  bool httpServerActive() const;
  // Ports the HTTP file server listens on, in endpoint order.
  std::vector<uint16_t> httpPorts() const;

  // Runs fn while no server start or stop runs (they load the configuration
  // and clear the registries). Any thread.
  template <class F>
  void runSerialised(F&& fn) {
    std::lock_guard serial(startStopMutex_);
    fn();
  }

  // The administration HTTP server (started by the module's creation, runs
  // until its destruction).
  admin::AdminHttpServer& adminServer() { return *adminServer_; }
  bool adminServerActive() const;

  // The news report (timerNovinky, loadNewsPlugin, showNewsNow).
  outside::NewsReport& news() { return *news_; }

  // A file name in the home folder.
  std::string homePath(const std::string& name) const { return (options_.homeFolder / name).string(); }
  const ModuleOptions& options() const { return options_; }

  // Shortcuts to the channels.
  void logServer(std::string t) { log.logServer(std::move(t)); }
  void logProtocol(std::string t) { log.logProtocol(std::move(t)); }
  void logError(std::string t) { log.logError(std::move(t)); }

  net::TcpServer& xmlServer() { return *xmlServer_; }
  std::vector<uint16_t> socketPorts() const;

  // Constant after construction.
  MainLoop loop;
  Clock clock;
  Throttle throttle;
  std::string serverId;
  std::string productName, fileVersion, protocolVersion;
  std::vector<std::string> policyText;

  log::LogChannels log;
  Registries registries;
  SocketSettings socketSettings;  // see SocketSettings
  HttpSettings httpSettings;      // written by HTTP configuration loads
  NewsSettings newsSettings;      // self-synchronised
  OutsideSettings outsideSettings;  // self-synchronised
  outside::OutsideClient httpClient;  // thread safe (uses serialised)
  outside::ExternalApps externalApps;       // thread safe
  SharedTexts texts;              // self-synchronised
  admin::AdminState admin;        // accounts constant after construction; attempts self-synchronised
  std::string configFile;         // written by configuration loads (serialised)
  TrafficCounters traffic;        // self-synchronised

  std::atomic<TDateTime> socketStartTime{0};
  std::atomic<bool> acceptingConnections{false};
  std::atomic<int32_t> connectionCounter{0};
  std::atomic<uint64_t> lastWorkingSet{0};
  std::atomic<bool> helpMode{false};
  std::atomic<bool> httpHelpMode{false};

 private:
  void restartTick();

  ModuleOptions options_;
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
