/*
 * Keeps the registries in step with the store, domain by domain, by revision number. A change
 * newer than the applied revision is put in `ahead`, and applyInOrder applies the unbroken run
 * that follows that revision; a snapshot moves the revision forward in one step. Reload requests
 * and finished waits are collected under the mutex but run after it is released, because a store
 * answer comes back through load, which takes the mutex again.
 */
#include "socket/RegistrySync.h"

#include <algorithm>

#include "registry/RegistryLocks.h"
#include "socket/RegistryNotices.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

namespace {
using cluster::RegistryChange;
using cluster::RegistryStep;

// Puts `item` in place of the one `same` finds, or at the end.
template <class Item, class Same>
void put(std::vector<Item>& items, const Item& item, Same same) {
  // A replaced item keeps its position, which matters to look-ups that take the first match.
  auto it = std::find_if(items.begin(), items.end(), same);
  if (it != items.end())
    *it = item;
  else
    items.push_back(item);
}

// Applies a change's steps to the registries.
void applySteps(SocketParts& m, const RegistryChange& change) {
  // One exclusive lock covers all the steps, so readers see the change whole or not at all. It is
  // released on return, before tellChange leads to the contexts lock.
  RegistryWriteLock lock(m.registries);
  auto& rooms = m.registries.rooms;
  auto& variables = m.registries.variables;
  for (const RegistryStep& step : change.steps) {
    auto sameRoom = [&](const TRoom& r) { return r.domainName == change.domain && r.name == step.room.name; };
    auto sameVariable = [&](const TVariable& v) {
      return v.domainName == change.domain && v.roomName == step.variable.roomName && v.name == step.variable.name;
    };
    switch (step.kind) {
      case RegistryStep::Kind::PutRoom:
        put(rooms, step.room, sameRoom);
        break;
      case RegistryStep::Kind::DropRoom:
        // Only the room itself goes; its variables stay unless the change has DropVariable steps
        // for them.
        std::erase_if(rooms, sameRoom);
        break;
      case RegistryStep::Kind::PutVariable:
        put(variables, step.variable, sameVariable);
        break;
      case RegistryStep::Kind::DropVariable:
        std::erase_if(variables, sameVariable);
        break;
    }
  }
}

// Gives this node's clients the notices one server gives for the action
// that made the change.
void tellChange(SocketParts& m, const RegistryChange& change) {
  const std::string& domain = change.domain;
  if (change.name == "cleanUp") {
    std::string dropped = "#";  // framed: "#a#b#"
    // Dropping a and b gives "#a#b#". With no room dropped it stays "#", which tellRoomsCleanedUp
    // ignores; variables dropped by a clean-up bring no notice.
    for (const RegistryStep& step : change.steps)
      if (step.kind == RegistryStep::Kind::DropRoom) dropped += step.room.name + "#";
    return tellRoomsCleanedUp(m, domain, change.author, dropped);
  }
  // The action's name and the step's kind must both match, so a DropVariable step within a delRoom
  // is applied without a notice of its own.
  for (const RegistryStep& step : change.steps) {
    const TVariable& v = step.variable;
    if (change.name == "addRoom" && step.kind == RegistryStep::Kind::PutRoom && !step.room.isPrivate)
      tellRoomAdded(m, domain, change.author, step.room.name);
    else if (change.name == "delRoom" && step.kind == RegistryStep::Kind::DropRoom)
      tellRoomDeleted(m, domain, step.room.name, step.room.isPrivate);
    else if ((change.name == "addVariable" || change.name == "setVariable") &&
             step.kind == RegistryStep::Kind::PutVariable && !v.isPrivate)
      tellVariablePut(m, domain, v.roomName, change.author, change.name.c_str(), v.name, v.value);
    else if (change.name == "delVariable" && step.kind == RegistryStep::Kind::DropVariable && !v.isPrivate)
      tellVariableDeleted(m, domain, v.roomName, v.name);
  }
}

void applyChange(SocketParts& m, const RegistryChange& change) {
  // The steps go first, so a client that reacts to the notice at once finds the change in force.
  applySteps(m, change);
  tellChange(m, change);
}

// The domain's rooms and variables become the snapshot's.
void replaceDomain(SocketParts& m, const cluster::RegistrySnapshot& snapshot) {
  // Held over both the erasing and the inserting, so no reader sees the domain empty in between.
  // Other domains share these vectors and are left alone.
  RegistryWriteLock lock(m.registries);
  auto& rooms = m.registries.rooms;
  auto& variables = m.registries.variables;
  std::erase_if(rooms, [&](const TRoom& r) { return r.domainName == snapshot.domain; });
  std::erase_if(variables, [&](const TVariable& v) { return v.domainName == snapshot.domain; });
  rooms.insert(rooms.end(), snapshot.rooms.begin(), snapshot.rooms.end());
  variables.insert(variables.end(), snapshot.variables.begin(), snapshot.variables.end());
}

void runAll(const std::vector<std::function<void()>>& callbacks) {
  for (const auto& done : callbacks) done();
}
}  // namespace

void RegistrySync::reset() {
  // These callbacks run although their revision may not have been reached, so `done` must not take
  // its call as proof that the change is applied.
  std::vector<std::function<void()>> ended;
  {
    LockGuard lock(mutex_);
    domains_.clear();
    for (Wait& wait : waits_) ended.push_back(std::move(wait.done));
    waits_.clear();
  }
  runAll(ended);
}

void RegistrySync::load(SocketParts& m, const cluster::RegistrySnapshot& snapshot) {
  std::vector<std::string> reloads;
  std::vector<std::function<void()>> reached;
  {
    LockGuard lock(mutex_);
    DomainState& state = domains_[snapshot.domain];
    // Cleared even when the snapshot turns out too old, so that applyInOrder below can ask again
    // if a gap remains.
    state.reloading = false;
    // A snapshot older than what is applied (it crossed later changes) is no use.
    if (!state.loaded || snapshot.revision > state.applied) {
      replaceDomain(m, snapshot);
      if (state.loaded) {
        // The snapshot and the bus come over two connections: the changes it
        // holds that the bus has brought already (waiting behind a gap) are
        // told now, and those still on their way when they come.
        int64_t heard = state.applied;
        // With 5 applied, 7 waiting and a snapshot at 8, change 7 is told here and 8 stays untold
        // until the bus brings it. Only notices are given: the snapshot already holds the steps,
        // and running them again could put older values back.
        for (auto it = state.ahead.begin(); it != state.ahead.end() && it->first <= snapshot.revision;
             it = state.ahead.erase(it)) {
          tellChange(m, it->second);
          heard = it->first;
        }
        state.untoldFrom = heard + 1;
        state.untoldTo = snapshot.revision;
      }
      // On a first load the untold range stays empty (1 to 0), so changes the snapshot already
      // holds bring no notices.
      state.applied = snapshot.revision;
      state.loaded = true;
    }
    applyInOrder(m, snapshot.domain, state, reloads);
    reached = takeReached(snapshot.domain, state.applied);
  }
  reload(m, reloads);
  runAll(reached);
}

void RegistrySync::change(SocketParts& m, const cluster::BusMessage& message) {
  auto change = RegistryChange::of(message);
  if (!change) return;
  // A copy, because the change is moved into `ahead` below while the domain's name is still
  // needed.
  const std::string domain = change->domain;
  std::vector<std::string> reloads;
  std::vector<std::function<void()>> reached;
  {
    LockGuard lock(mutex_);
    DomainState& state = domains_[domain];
    if (state.loaded && change->revision <= state.applied) {
      // In force through a snapshot that came first: only its notices are due.
      if (change->revision >= state.untoldFrom && change->revision <= state.untoldTo) {
        tellChange(m, *change);
        // Moving the start past this revision keeps a repeated message from being told twice. With
        // 6 to 8 due, the arrival of 7 leaves only 8; a 6 that came later would be silent.
        state.untoldFrom = change->revision + 1;
      }
      // The applied revision has not moved, so no wait can have become due.
      return;
    }
    // If this revision is already waiting, emplace keeps the one that came first.
    state.ahead.emplace(change->revision, std::move(*change));
    if (state.loaded) {
      applyInOrder(m, domain, state, reloads);
      reached = takeReached(domain, state.applied);
    } else if (!state.reloading) {
      state.reloading = true;
      reloads.push_back(domain);
    }
  }
  reload(m, reloads);
  runAll(reached);
}

void RegistrySync::reloadAll(SocketParts& m) {
  std::vector<std::string> reloads;
  {
    LockGuard lock(mutex_);
    for (auto& [domain, state] : domains_) {
      // A domain whose snapshot is already on request is not asked for twice. The others stay
      // loaded, so changes in order are still applied while the store answers.
      if (state.reloading) continue;
      state.reloading = true;
      reloads.push_back(domain);
    }
  }
  reload(m, reloads);
}

void RegistrySync::applyInOrder(SocketParts& m, const std::string& domain, DomainState& state,
                                std::vector<std::string>& reloads) {
  // With 5 applied and 4, 6, 7 and 9 waiting, 4 is discarded, 6 and 7 are applied, and 9 stays
  // behind the gap and leads to a reload.
  while (!state.ahead.empty()) {
    auto next = state.ahead.begin();
    if (next->first > state.applied + 1) break;
    if (next->first == state.applied + 1) {
      applyChange(m, next->second);
      state.applied = next->first;
    }
    state.ahead.erase(next);
  }
  // A change was lost: the store's state is loaded again.
  if (!state.ahead.empty() && !state.reloading) {
    state.reloading = true;
    reloads.push_back(domain);
  }
}

void RegistrySync::reload(SocketParts& m, const std::vector<std::string>& domains) {
  auto users = m.socketServer.sharedUsers();
  for (const std::string& domain : domains) {
    // May run before this method returns, as it does when there are no shared users, and it takes
    // the mutex; callers must have released it. The domain is captured by copy because the answer
    // can come after the list is gone, while this object and `m` must outlive it.
    auto loaded = [this, &m, domain](std::optional<cluster::RegistrySnapshot> snapshot) {
      if (snapshot) return load(m, *snapshot);
      LockGuard lock(mutex_);
      domains_[domain].reloading = false;  // the next change asks again
    };
    if (users)
      users->registry().snapshot(domain, loaded);
    else
      loaded(std::nullopt);
  }
}

void RegistrySync::whenApplied(const std::string& domain, int64_t revision, std::function<void()> done) {
  {
    LockGuard lock(mutex_);
    auto it = domains_.find(domain);
    // A domain unknown here or not yet loaded waits too, rather than counting as reached.
    if (it == domains_.end() || !it->second.loaded || it->second.applied < revision) {
      waits_.push_back(Wait{domain, revision, Clock::now() + kWaitLimit, std::move(done)});
      return;
    }
  }
  // Runs on the caller's thread, before whenApplied returns, when the revision is already in
  // force.
  done();
}

std::vector<std::function<void()>> RegistrySync::takeReached(const std::string& domain, int64_t applied) {
  std::vector<std::function<void()>> reached;
  // Moving the callback out inside the predicate works because it is called once for each element,
  // and a wait moved from is then erased.
  std::erase_if(waits_, [&](Wait& wait) {
    if (wait.domain != domain || wait.revision > applied) return false;
    reached.push_back(std::move(wait.done));
    return true;
  });
  return reached;
}

void RegistrySync::expireWaits() {
  std::vector<std::function<void()>> ended;
  {
    LockGuard lock(mutex_);
    const Clock::time_point now = Clock::now();
    std::erase_if(waits_, [&](Wait& wait) {
      // With a limit of 2 seconds and a check each second, a wait that is never reached ends after
      // roughly 2 to 3 seconds.
      if (wait.until > now) return false;
      ended.push_back(std::move(wait.done));
      return true;
    });
  }
  runAll(ended);
}

}  // namespace parlo::socket
