#pragma once
// What the server's subsystems share: the main loop, the log channels, the
// registries and settings, the counters, and the life cycle of the servers
// as operations. The protocol, the HTTP servers and the outside-world code
// work on a ServerContext; the module that creates and wires the servers
// (app/ServerContext) is one. One instance per server; several can live in one
// process (tests do).
//
// Threads: members say how they are synchronised.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/AdminState.h"
#include "core/Client.h"
#include "core/DateTime.h"
#include "core/Locks.h"
#include "core/MainLoop.h"
#include "core/ServerCommands.h"
#include "core/Registries.h"
#include "core/Settings.h"
#include "core/TrafficCounters.h"
#include "log/LogChannels.h"

namespace parlo {

namespace net {
class TcpServer;
}
namespace outside {
class OutsideClient;
class ExternalApps;
}  // namespace outside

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
  // The clock of the main loop's timers (the steady clock when empty).
  std::shared_ptr<LoopClock> loopClock;
};

class ServerContext {
 public:
  // Creation on the calling thread, which becomes the main thread.
  explicit ServerContext(ModuleOptions options);
  virtual ~ServerContext();
  ServerContext(const ServerContext&) = delete;
  ServerContext& operator=(const ServerContext&) = delete;

  // The life cycle: starts, stops, restarts and the quit are commands run
  // one at a time on the main loop, in the order they arrive (see
  // ServerCommands.h). Any thread.
  virtual void submit(ServerCommand command, CommandDone done = {}) = 0;
  // Runs the command and waits until it is over; true when it ran to its
  // end (false when a quit dropped it). Any thread but the loop's.
  bool runAndWait(ServerCommand command);
  // Arms the delayed restart of the socket server (seconds from now). Any thread.
  virtual void requestRestart(int32_t delaySeconds) = 0;

  virtual bool socketServerActive() const = 0;
  virtual bool httpServerActive() const = 0;
  // Ports the HTTP file server listens on, in endpoint order.
  virtual std::vector<uint16_t> httpPorts() const = 0;
  virtual bool adminServerActive() const = 0;

  // The HTTP client of the outside-world notices and the companion programs.
  // Thread safe.
  virtual outside::OutsideClient& httpClient() = 0;
  virtual outside::ExternalApps& externalApps() = 0;

  // The socket server (its connections, its queue bound).
  net::TcpServer& xmlServer() { return *socketServer_; }
  std::vector<uint16_t> socketPorts() const;

  // A file name in the home folder.
  std::string homePath(const std::string& name) const { return (options_.homeFolder / name).string(); }
  const ModuleOptions& options() const { return options_; }

  // Shortcuts to the channels.
  void logServer(std::string t) { log.logServer(std::move(t)); }
  void logProtocol(std::string t) { log.logProtocol(std::move(t)); }
  void logError(std::string t) { log.logError(std::move(t)); }

  // Constant after construction.
  MainLoop loop;
  Clock clock;
  std::string serverId;
  std::string productName, fileVersion, protocolVersion;
  std::vector<std::string> policyText;

  log::LogChannels log;
  Registries registries;
  SocketSettings socketSettings;    // see SocketSettings
  HttpSettings httpSettings;        // written by HTTP configuration loads
  NewsSettings newsSettings;        // self-synchronised
  OutsideSettings outsideSettings;  // self-synchronised
  SharedTexts texts;                // self-synchronised
  admin::AdminState admin;          // accounts constant after construction; attempts self-synchronised
  std::string configFile;           // written by configuration loads (serialised)
  TrafficCounters traffic;          // self-synchronised

  std::atomic<TDateTime> socketStartTime{0};
  std::atomic<bool> acceptingConnections{false};
  std::atomic<int32_t> connectionCounter{0};
  std::atomic<uint64_t> lastWorkingSet{0};
  std::atomic<bool> helpMode{false};
  std::atomic<bool> httpHelpMode{false};

 protected:
  // Set once by the creator of the socket server, before any use.
  net::TcpServer* socketServer_ = nullptr;

 private:
  ModuleOptions options_;
};

}  // namespace parlo
