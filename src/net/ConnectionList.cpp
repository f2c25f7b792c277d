/*
 * Keeps connections in order of arrival by giving each a rising sequence number. entries_ and
 * seqs_ run in parallel, and places_ records the number, group, watcher flag and tags under which
 * a connection is filed. The group and watcher lists are sorted by the same number and hold raw
 * pointers, so taking a connection out also undoes its indexes, working from that record.
 */
#include "net/ConnectionList.h"

#include <algorithm>

namespace parlo::net {

void ConnectionList::add(Entry connection) {
  LockGuard lock(mutex_);
  // Numbers only rise, and clear() does not restart them, so appending keeps seqs_ sorted for the
  // binary searches.
  const uint64_t seq = nextSeq_++;
  places_[connection.get()] = Place{seq, {}, false, {}};
  entries_.push_back(std::move(connection));
  seqs_.push_back(seq);
}

void ConnectionList::remove(const Connection* connection) {
  Entry removed;  // released after the lock
  LockGuard lock(mutex_);
  auto place = places_.find(connection);
  if (place == places_.end()) return;
  // A hole keeps its number in seqs_, so the search still works: with seqs_ 3, 7, 9 and seq 7 the
  // index is 1, even if slot 0 is empty.
  const size_t index = static_cast<size_t>(std::lower_bound(seqs_.begin(), seqs_.end(), place->second.seq) - seqs_.begin());
  if (index < entries_.size() && entries_[index].get() == connection) {
    removed = std::move(entries_[index]);
    ++holes_;
  }
  unindex(connection);
  // With four slots, two holes are left alone (4 > 4 fails) and the third closes them all, leaving
  // one slot.
  if (holes_ * 2 > entries_.size()) closeHoles();
}

void ConnectionList::closeHoles() {
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i]) continue;
    // Until the first hole is passed, both indexes agree and nothing has to move.
    if (kept != i) {
      entries_[kept] = std::move(entries_[i]);
      seqs_[kept] = seqs_[i];
    }
    ++kept;
  }
  entries_.resize(kept);
  seqs_.resize(kept);
  holes_ = 0;
}

void ConnectionList::eraseAt(size_t index) {
  if (holes_ > 0) closeHoles();  // positions are those of entries()
  if (index >= entries_.size()) return;
  // Must come before the erase, which may drop the last reference to the connection.
  unindex(entries_[index].get());
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  seqs_.erase(seqs_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ConnectionList::clear() {
  entries_.clear();
  seqs_.clear();
  holes_ = 0;
  places_.clear();
  groups_.clear();
  watchers_.clear();
  tagCounts_.clear();
}

namespace {
// Where the member at place `seq` is, or would go.
template <class Members>
auto memberPlace(Members& members, uint64_t seq) {
  return std::lower_bound(members.begin(), members.end(), seq, [](const auto& m, uint64_t s) { return m.first < s; });
}
}  // namespace

// A late joiner goes in by arrival, not at the end: seq 5 joining members 2 and 8 lands between
// them.
void ConnectionList::addMember(Members& members, uint64_t seq, Connection* connection) {
  auto at = memberPlace(members, seq);
  if (at != members.end() && at->first == seq)
    at->second = connection;
  else
    members.insert(at, {seq, connection});
}

void ConnectionList::removeMember(Members& members, uint64_t seq) {
  auto at = memberPlace(members, seq);
  if (at != members.end() && at->first == seq) members.erase(at);
}

// Leaves place.group as it was; the callers then overwrite it or erase the whole record.
void ConnectionList::leaveGroup(const Place& place) {
  if (place.group.empty()) return;
  auto g = groups_.find(place.group);
  if (g == groups_.end()) return;
  removeMember(g->second, place.seq);
  if (g->second.empty()) groups_.erase(g);
}

void ConnectionList::unindex(const Connection* connection) {
  auto it = places_.find(connection);
  if (it == places_.end()) return;
  leaveGroup(it->second);
  if (it->second.watcher) removeMember(watchers_, it->second.seq);
  untag(it->second.tags);
  // Last, because the steps above read the group, seq and tags from this record.
  places_.erase(it);
}

// A tag listed twice was counted twice by setTags, and is taken off twice here.
void ConnectionList::untag(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    auto t = tagCounts_.find(tag);
    if (t != tagCounts_.end() && --t->second == 0) tagCounts_.erase(t);
  }
}

void ConnectionList::setTags(Connection& connection, std::vector<std::string> tags) {
  auto it = places_.find(&connection);
  if (it == places_.end() || it->second.tags == tags) return;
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
  // Reads the old key from the record, so it has to run before the new one is stored.
  leaveGroup(place);
  place.group = key;
  if (!key.empty()) addMember(groups_[key], place.seq, &connection);
}

void ConnectionList::setWatcher(Connection& connection, bool watching) {
  auto it = places_.find(&connection);
  if (it == places_.end() || it->second.watcher == watching) return;
  it->second.watcher = watching;
  if (watching)
    addMember(watchers_, it->second.seq, &connection);
  else
    removeMember(watchers_, it->second.seq);
}

size_t ConnectionList::groupSize(const std::string& key) const {
  auto it = groups_.find(key);
  return it == groups_.end() ? 0 : it->second.size();
}

}  // namespace parlo::net
