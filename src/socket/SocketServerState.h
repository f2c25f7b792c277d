#pragma once
// The socket server as the protocol sees it: its settings, its connections
// (the TCP server and its contexts list), and what it counts.
//
// Threads: the members say how they are synchronised.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cluster/SharedUsers.h"
#include "socket/RegistrySync.h"
#include "core/DateTime.h"
#include "core/ThreadAnnotations.h"
#include "core/Settings.h"
#include "net/TcpServer.h"
#include "socket/RoomEvents.h"

namespace parlo::socket {

class SocketServerState {
 public:
  // The TCP server lives as long as this state; its creator wires it once,
  // before any connection is served.
  void setTcpServer(net::TcpServer& server) { tcpServer_ = &server; }
  // The connections and their contexts lock; thread safe.
  net::TcpServer& tcpServer() const { return *tcpServer_; }
  std::vector<uint16_t> ports() const { return tcpServer_->boundPorts(); }

  SocketSettings settings;  // see SocketSettings
  std::atomic<TDateTime> startTime{0};
  std::atomic<bool> acceptingConnections{false};
  // A node of a cluster cut off from the store: nobody is admitted.
  std::atomic<bool> cutOffFromCluster{false};
  std::atomic<int32_t> connectionCounter{0};
  // Started without a usable configuration (help mode).
  std::atomic<bool> helpMode{false};
  // Cluster mode: the cluster's users while the node is joined; empty when
  // the server runs alone. Set and cleared by the main loop, before the
  // socket server listens and after its connections have gone.
  std::shared_ptr<cluster::SharedUsers> sharedUsers() const {
    if (!inCluster_.load(std::memory_order_acquire)) return nullptr;  // alone: no lock on the message path
    LockGuard lock(sharedUsersMutex_);
    return sharedUsers_;
  }
  void setSharedUsers(std::shared_ptr<cluster::SharedUsers> users) {
    LockGuard lock(sharedUsersMutex_);
    inCluster_.store(users != nullptr, std::memory_order_release);
    sharedUsers_ = std::move(users);
  }

  // A node of a cluster: other nodes' notices of entries and leaves, kept
  // for the members whose entry the store answers late. Under the contexts lock.
  RecentRoomEvents recentRoomEvents;
  // A node of a cluster: its registries' rooms and variables follow the store's.
  RegistrySync registrySync;

  // Memory in use in bytes as last sampled (admission, the administrators'
  // status); 0 before the first sample.
  std::atomic<uint64_t> lastWorkingSet{0};

 private:
  net::TcpServer* tcpServer_ = nullptr;
  mutable Mutex sharedUsersMutex_;
  std::shared_ptr<cluster::SharedUsers> sharedUsers_ GUARDED_BY(sharedUsersMutex_);
  std::atomic<bool> inCluster_{false};  // sharedUsers_ is set
};

}  // namespace parlo::socket
