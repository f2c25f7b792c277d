#pragma once
// A node of a cluster keeps the rooms and variables of its registries as
// the store holds them (cluster/SharedRegistry.h): it loads each domain's
// snapshot, then applies the store's changes in their revision order, each
// with the notices one server sends for it to this node's clients
// (RegistryNotices.h). A change that comes ahead of one not yet seen, or
// before its domain is loaded, waits; a gap, a domain never loaded, or a
// subscriber that lost its connection makes the node load the domain again
// (the changes it missed then come without their notices). A snapshot and
// the bus come over two connections, so a snapshot may hold changes that
// the bus brings only after it: those are told when they come.
//
// Threads: any. `mutex_` guards the domains' states and the waits; it is
// taken before the registry lock and the contexts lock, never while either
// is held, and no callback runs under it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cluster/ClusterBus.h"
#include "cluster/SharedRegistry.h"
#include "core/ThreadAnnotations.h"

namespace parlo::socket {

struct SocketParts;

class RegistrySync {
 public:
  // How long an author's answer waits for its change to be applied here.
  static constexpr std::chrono::seconds kWaitLimit{2};

  // Forgets every domain and ends the waits (a start of the socket server).
  void reset();
  // The domain's rooms and variables become the snapshot's; then the
  // changes that came meanwhile are applied.
  void load(SocketParts& m, const cluster::RegistrySnapshot& snapshot);
  // A Registry message of the bus.
  void change(SocketParts& m, const cluster::BusMessage& message);
  // The subscriber lost its connection: every domain is loaded again.
  void reloadAll(SocketParts& m);
  // Runs `done` once the domain's changes up to `revision` are applied here,
  // or kWaitLimit from now (by expireWaits), whichever comes first.
  void whenApplied(const std::string& domain, int64_t revision, std::function<void()> done);
  // Ends the waits past their limit; the socket server's one-second timer.
  void expireWaits();

 private:
  using Clock = std::chrono::steady_clock;
  struct DomainState {
    int64_t applied = 0;
    // The revisions a snapshot put in force (after the domain was loaded)
    // that the bus has not brought yet: their notices are still due.
    int64_t untoldFrom = 1, untoldTo = 0;
    bool loaded = false;
    bool reloading = false;
    std::map<int64_t, cluster::RegistryChange> ahead;  // by revision
  };
  struct Wait {
    std::string domain;
    int64_t revision;
    Clock::time_point until;
    std::function<void()> done;
  };

  // Applies the waiting changes that follow the applied one; asks for a
  // reload (into `reloads`) at a gap that nothing else fills.
  void applyInOrder(SocketParts& m, const std::string& domain, DomainState& state,
                    std::vector<std::string>& reloads) REQUIRES(mutex_);
  // The waits the domain's applied revision has reached, taken out.
  std::vector<std::function<void()>> takeReached(const std::string& domain, int64_t applied) REQUIRES(mutex_);
  // Asks the store for the snapshots of `domains`; without the mutex.
  void reload(SocketParts& m, const std::vector<std::string>& domains);

  Mutex mutex_;
  std::map<std::string, DomainState> domains_ GUARDED_BY(mutex_);
  std::vector<Wait> waits_ GUARDED_BY(mutex_);
};

}  // namespace parlo::socket
