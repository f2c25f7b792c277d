#pragma once
// Settings the configuration load fills, and the shared texts of the server.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/ThreadAnnotations.h"
#include <string>
#include <vector>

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
};

struct HttpSettings {
  int32_t maxDocLength = 0;
  std::string httpRootFolder;
  bool httpEndpointsConfigured = false;
};

struct NewsSettings {
  bool newsActive = true;
  std::string newsEmails;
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

 private:
  mutable Mutex mutex_;
};

// Throttling of walks: the pause after each element of a walk over clients,
// registries or configuration lists, and after each message. 0 = no pause.
struct Throttle {
  std::atomic<int> walkPauseMicros{0};
  void pause() const;
};

}  // namespace parlo
