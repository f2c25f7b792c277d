#pragma once
// Finishes the writes that did not fit into a socket at once: one thread
// waits (epoll) until such sockets become writable and writes the rest, and
// ends the drain of connections that are being closed when their time is up.
// Thread safe.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/ThreadAnnotations.h"

namespace parlo::net {

class Connection;

class SendFlusher {
 public:
  SendFlusher();
  ~SendFlusher();
  SendFlusher(const SendFlusher&) = delete;
  SendFlusher& operator=(const SendFlusher&) = delete;

  // Waits for the connection's socket to become writable (once).
  void armWritable(const std::shared_ptr<Connection>& connection);
  // Ends the connection's drain at the deadline unless it finished before.
  void watchDrain(const std::shared_ptr<Connection>& connection, std::chrono::steady_clock::time_point deadline);

 private:
  void run();

  int epollFd_ = -1;
  int wakeFd_ = -1;
  Mutex mutex_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> armed_ GUARDED_BY(mutex_);
  std::unordered_map<Connection*, std::pair<std::shared_ptr<Connection>, std::chrono::steady_clock::time_point>>
      draining_ GUARDED_BY(mutex_);
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace parlo::net
