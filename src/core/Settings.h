#pragma once
// Settings the configuration load fills, and the shared texts of the server.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/WebSocketOptions.h"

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
  // WebSocket clients: the handshake's path and origins, the frame size cap.
  net::WebSocketOptions webSocket;
  // "#"-framed addresses of proxies whose X-Forwarded-For names the client.
  std::string trustedProxies = "#";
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
    std::lock_guard lock(mutex_);
    return this->*field;
  }
  void set(std::string SharedTexts::*field, std::string value) {
    std::lock_guard lock(mutex_);
    this->*field = std::move(value);
  }
  void append(std::string SharedTexts::*field, const std::string& value) {
    std::lock_guard lock(mutex_);
    this->*field += value;
  }
  bool contains(const std::string SharedTexts::*field, const std::string& needle) const {
    std::lock_guard lock(mutex_);
    return (this->*field).find(needle) != std::string::npos;
  }

  // All guarded by mutex_.
  std::string blackList = "#";
  std::string whiteList = "#";
  std::string reservedNickNames;
  std::string socketXtraNames = "#";
  std::string httpXtraNames = "#";

 private:
  mutable std::mutex mutex_;
};

// Throttling of walks: the pause after each element of a walk over clients,
// registries or configuration lists, and after each message. 0 = no pause.
struct Throttle {
  std::atomic<int> walkPauseMicros{0};
  void pause() const;
};

}  // namespace parlo
