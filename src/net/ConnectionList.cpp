/*
 * Keeps the listed connections in a vector and, beside it, a record per connection whose sequence
 * number keys the ordered group and watcher maps. The setters change the record and the matching
 * index together, and unindex later reads the record to find which index entries to undo. The
 * indexes hold raw pointers, so a connection leaves them while an owning reference still keeps it
 * alive.
 */
#include "net/ConnectionList.h"

#include <algorithm>

namespace parlo::net {

void ConnectionList::add(Entry connection) {
  LockGuard lock(mutex_);
  places_[connection.get()] = Place{nextSeq_++, {}, false, {}};
  entries_.push_back(std::move(connection));
}

void ConnectionList::remove(const Connection* connection) {
  // Declared before the guard and so destroyed after it: if this is the last reference, the
  // connection's destructor runs once the guard has let go.
  Entry removed;  // released after the lock
  LockGuard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& c) { return c.get() == connection; });
  if (it == entries_.end()) return;
  removed = std::move(*it);
  entries_.erase(it);
  unindex(connection);
}

void ConnectionList::eraseAt(size_t index) {
  if (index >= entries_.size()) return;
  // Comes before the erase, which may drop the last reference and leave the raw pointer dangling.
  unindex(entries_[index].get());
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ConnectionList::clear() {
  entries_.clear();
  places_.clear();
  groups_.clear();
  watchers_.clear();
  tagCounts_.clear();
}

void ConnectionList::unindex(const Connection* connection) {
  auto it = places_.find(connection);
  if (it == places_.end()) return;
  if (!it->second.group.empty()) {
    auto g = groups_.find(it->second.group);
    if (g != groups_.end()) {
      g->second.erase(it->second.seq);
      // An emptied group is dropped, so groups_ doesn't grow with keys nobody uses any more.
      if (g->second.empty()) groups_.erase(g);
    }
  }
  if (it->second.watcher) watchers_.erase(it->second.seq);
  untag(it->second.tags);
  places_.erase(it);
}

void ConnectionList::untag(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    auto t = tagCounts_.find(tag);
    if (t != tagCounts_.end() && --t->second == 0) tagCounts_.erase(t);
  }
}

void ConnectionList::setTags(Connection& connection, std::vector<std::string> tags) {
  auto it = places_.find(&connection);
  if (it == places_.end() || it->second.tags == tags) return;
  // A tag in both the old and the new set, carried by this connection alone, falls to 0 here, is
  // erased, and comes back at 1 in the next step.
  untag(it->second.tags);
  for (const std::string& tag : tags) ++tagCounts_[tag];
  it->second.tags = std::move(tags);
}

size_t ConnectionList::tagCount(const std::string& tag) const {
  auto it = tagCounts_.find(tag);
  return it == tagCounts_.end() ? 0 : it->second;
}

void ConnectionList::setGroup(Connection& connection, const std::string& key) {
  auto it = places_.find(&connection);
  if (it == places_.end() || it->second.group == key) return;  // not (or no longer) listed
  Place& place = it->second;
  if (!place.group.empty()) {
    auto g = groups_.find(place.group);
    if (g != groups_.end()) {
      g->second.erase(place.seq);
      if (g->second.empty()) groups_.erase(g);
    }
  }
  place.group = key;
  // Keyed by seq, so the time of joining doesn't matter: if 3 and 7 are members and 5 joins last,
  // a walk visits 3, 5, 7.
  if (!key.empty()) groups_[key][place.seq] = &connection;
}

void ConnectionList::setWatcher(Connection& connection, bool watching) {
  auto it = places_.find(&connection);
  if (it == places_.end() || it->second.watcher == watching) return;
  it->second.watcher = watching;
  if (watching)
    watchers_[it->second.seq] = &connection;
  else
    watchers_.erase(it->second.seq);
}

size_t ConnectionList::groupSize(const std::string& key) const {
  auto it = groups_.find(key);
  return it == groups_.end() ? 0 : it->second.size();
}

}  // namespace parlo::net
