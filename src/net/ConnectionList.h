#pragma once
// The server's live connections (`contexts`) in the order they were added
// (the order of arrival: the server adds each when it first serves it),
// their lock, and indexes kept beside the list: the members of each group (a
// room of a domain, by a key the socket layer makes), the watchers (who see
// every room's traffic), and a count of the connections carrying each tag
// (keys the socket layer makes, such as a domain or a nickname in it). Walks
// of a group or of the watchers visit connections in list order, as a walk
// of the whole list would, without looking at anybody else; a tag's count
// answers without a walk.
//
// A removal finds its place by binary search and leaves a hole, and the
// holes are closed in one pass when the list is next read whole (or when
// they are half of it): a burst of disconnects costs no shifting of the list
// for each one.
//
// Thread safe: add/remove take the lock; every other method requires it
// held. The lock is recursive: a walk may run clean-up that walks again.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "net/Connection.h"

namespace parlo::net {

class ConnectionList {
 public:
  using Entry = std::shared_ptr<Connection>;

  RecursiveMutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }
  // For a holder that keeps the lock in a member (a scoped lock object):
  // tells the analysis that the calling thread holds it.
  void assertHeld() const ASSERT_CAPABILITY(mutex_) {}

  void add(Entry connection) EXCLUDES(mutex_);
  // Takes the connection out of the list and its indexes (nothing when absent).
  void remove(const Connection* connection) EXCLUDES(mutex_);

  // Every listed connection in list order (none removed among them).
  const std::vector<Entry>& entries() REQUIRES(mutex_) {
    if (holes_ > 0) closeHoles();
    return entries_;
  }
  size_t size() const REQUIRES(mutex_) { return entries_.size() - holes_; }
  // Takes one entry out by position (a walk that removes as it goes).
  void eraseAt(size_t index) REQUIRES(mutex_);
  void clear() REQUIRES(mutex_);

  // The connection's group ("" for none) and whether it watches every room.
  void setGroup(Connection& connection, const std::string& key) REQUIRES(mutex_);
  void setWatcher(Connection& connection, bool watching) REQUIRES(mutex_);
  size_t groupSize(const std::string& key) const REQUIRES(mutex_);
  size_t watcherCount() const REQUIRES(mutex_) { return watchers_.size(); }
  // The connection's tags (replacing the ones it had), and how many listed
  // connections carry a tag.
  void setTags(Connection& connection, std::vector<std::string> tags) REQUIRES(mutex_);
  size_t tagCount(const std::string& tag) const REQUIRES(mutex_);

  // f(Connection&) for each member of the group / each watcher, in list
  // order. f must not change groups or the list.
  template <class F>
  void forEachInGroup(const std::string& key, F&& f) REQUIRES(mutex_) {
    auto it = groups_.find(key);
    if (it == groups_.end()) return;
    for (auto& [seq, c] : it->second) f(*c);
  }
  template <class F>
  void forEachWatcher(F&& f) REQUIRES(mutex_) {
    for (auto& [seq, c] : watchers_) f(*c);
  }

 private:
  struct Place {
    uint64_t seq = 0;   // position in the order added
    std::string group;  // "" when in none
    bool watcher = false;
    std::vector<std::string> tags;
  };
  // A group's members (or the watchers) by their place in list order,
  // ascending: a walk reads them in a row. Joins and leaves shift the ones
  // after, as rare next to the walks as they are.
  using Members = std::vector<std::pair<uint64_t, Connection*>>;
  static void addMember(Members& members, uint64_t seq, Connection* connection);
  static void removeMember(Members& members, uint64_t seq);
  // Takes the connection out of its group's members (the group goes once empty).
  void leaveGroup(const Place& place) REQUIRES(mutex_);
  void unindex(const Connection* connection) REQUIRES(mutex_);
  void closeHoles() REQUIRES(mutex_);
  void untag(const std::vector<std::string>& tags) REQUIRES(mutex_);

  RecursiveMutex mutex_;
  // In list order, with holes (null) where connections were removed;
  // seqs_ holds each place's position (Place::seq), ascending.
  std::vector<Entry> entries_ GUARDED_BY(mutex_);
  std::vector<uint64_t> seqs_ GUARDED_BY(mutex_);
  size_t holes_ GUARDED_BY(mutex_) = 0;
  std::unordered_map<const Connection*, Place> places_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, Members> groups_ GUARDED_BY(mutex_);
  Members watchers_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, size_t> tagCounts_ GUARDED_BY(mutex_);
  uint64_t nextSeq_ GUARDED_BY(mutex_) = 0;
};

}  // namespace parlo::net
