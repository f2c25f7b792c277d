#pragma once
// Settings the configuration load fills, and the shared texts of the server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/ThreadAnnotations.h"
#include <string>
#include <vector>

#include "core/AddressRanges.h"
#include "core/WebSocketOptions.h"

namespace parlo {

// Socket-server settings. Written by the configuration load while the socket
// server is stopped (no connection thread runs); read by connection threads
// without a lock. maxMsgLength is also cleared by the stop while threads still
// run, hence atomic.
struct SocketSettings {
  int32_t maxUsers = 0;
  uint16_t maxMemory = 0;
  int32_t loginTimeOut = 0;
  int32_t userIdleTime = 0;
  std::atomic<int32_t> maxMsgLength{0};
  std::string socketServerId;
  bool socketEndpointsConfigured = false;
  // Pending connections each listener holds ("listenQueue"); a busy server
  // wants more than the default, or new clients wait for a second try.
  int32_t listenQueue = 20;
  // Hostile-input limits (docs/security.md).
  // Deepest element nesting a message may have ("maxXmlDepth"); 0: no limit.
  int32_t maxXmlDepth = 1000;
  // Longest unfinished message in bytes a connection may hold before it has
  // logged in ("maxLoginMsgLength", configured in KiB); 0: only maxMsgLength.
  int32_t maxLoginMsgLength = 4 * 1024;
  // Simultaneous connections one address may hold ("maxConnectionsPerAddress");
  // 0: no limit.
  int32_t maxConnectionsPerAddress = 0;
  // WebSocket clients: the handshake's path and origins, the frame size cap.
  WebSocketOptions webSocket;
  // "#"-framed addresses of proxies whose X-Forwarded-For names the client.
  std::string trustedProxies = "#";
  // Peers that send a PROXY header before anything else ("proxy-protocol");
  // empty: none does.
  AddressRanges proxyProtocolFrom;
};

// HTTP-server settings. Written by the HTTP configuration load, which runs
// only while the HTTP server is stopped; read without a lock by the threads
// that answer requests (the I/O thread and the handler threads).
struct HttpSettings {
  int32_t maxDocLength = 0;
  std::string httpRootFolder;
  bool httpEndpointsConfigured = false;
  // The password of the bridge start ("/breeze/?passw=...").
  std::string bridgePassword = "Hqv31MZN";
  // The maintenance commands; an empty name switches the command off.
  std::string walkTestAction = "prob518";
  std::string pingTestAction = "prob634";
  std::string releaseLogsAction = "rec905";
  // pingwifi closes every socket connection whose address it does not list:
  // off unless the configuration turns it on.
  bool pingWifi = false;
  // Connections one peer address may have open at once; 0: no cap.
  int32_t maxConnectionsPerAddress = 64;

  bool operator==(const HttpSettings&) const = default;
};

// The news report's configuration (the news element).
struct NewsConfig {
  bool newsActive = true;
  std::string newsEmails;
  std::string password = "rk73Wq05pLs";
  std::string reportAddress;    // no built-in service: empty sends nothing
  std::string documentAddress;  // handed to the news plug-in
  std::chrono::milliseconds delay{20000};
};

// Thread safe: the whole configuration is read and replaced under `mutex_`.
class NewsSettings {
 public:
  NewsConfig get() const {
    std::lock_guard lock(mutex_);
    return config_;
  }
  void set(NewsConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
  }
  void setActive(bool active) {
    std::lock_guard lock(mutex_);
    config_.newsActive = active;
  }

 private:
  mutable std::mutex mutex_;
  NewsConfig config_;  // guarded by mutex_
};

// Time-outs of the server's own HTTP client (master-server notices, news
// report), from the master-server element. Self-synchronised.
struct OutsideSettings {
  std::atomic<int32_t> connectTimeoutMs{3000};
  std::atomic<int32_t> answerTimeoutMs{5000};
};

// Texts read by many threads and replaced as a whole (never left half built).
// Thread safe: every access goes through `mutex_`.
class SharedTexts {
 public:
  std::string get(const std::string SharedTexts::*field) const {
    LockGuard lock(mutex_);
    return this->*field;
  }
  void set(std::string SharedTexts::*field, std::string value) {
    LockGuard lock(mutex_);
    this->*field = std::move(value);
  }
  void append(std::string SharedTexts::*field, const std::string& value) {
    LockGuard lock(mutex_);
    this->*field += value;
  }
  bool contains(const std::string SharedTexts::*field, const std::string& needle) const {
    LockGuard lock(mutex_);
    return (this->*field).find(needle) != std::string::npos;
  }

  // All guarded by mutex_ (reached through the methods above).
  std::string blackList GUARDED_BY(mutex_) = "#";
  std::string whiteList GUARDED_BY(mutex_) = "#";
  std::string reservedNickNames GUARDED_BY(mutex_);
  std::string socketXtraNames GUARDED_BY(mutex_) = "#";
  std::string httpXtraNames GUARDED_BY(mutex_) = "#";
  // The product web site ("console" element, "webSite"), without a trailing
  // "/"; empty when none is set.
  std::string webSite GUARDED_BY(mutex_);

 private:
  mutable Mutex mutex_;
};

}  // namespace parlo
