/*
 * Keeps a short history of room events and leavers, so that entries and leaves learned of out of
 * order can still be matched with their notices. remember and rememberLeaver append through
 * roomAt, which trims the room first, and after reads back what a new member missed. There is no
 * timer: old records go only when one of these calls touches them.
 */
#include "socket/RoomEvents.h"

#include <algorithm>

namespace parlo::socket {

namespace {
// An answer of the store trails the events numbered before it by a round
// trip; these bounds leave ample room for a slow one.
constexpr std::chrono::seconds kKeepFor{5};
constexpr size_t kMostPerRoom = 256;
// Past this many rooms, a new record also sweeps the rooms gone quiet.
constexpr size_t kRoomsBeforeSweep = 1024;

template <class Records>
void forgetOldRecords(Records& records, std::chrono::steady_clock::time_point now) {
  // Drops from the front, so records must be appended in order of arrival. Trimming precedes the
  // append, so a deque may briefly hold 257.
  while (!records.empty() && (records.size() > kMostPerRoom || now - records.front().arrived > kKeepFor))
    records.pop_front();
}
}  // namespace

void RecentRoomEvents::forgetOld(Recent& recent, std::chrono::steady_clock::time_point now) {
  forgetOldRecords(recent.events, now);
  forgetOldRecords(recent.leavers, now);
}

RecentRoomEvents::Recent& RecentRoomEvents::roomAt(const std::string& domain, const std::string& room,
                                                   std::chrono::steady_clock::time_point now) {
  // The sweep comes before the look-up below, so it cannot erase the room whose reference is
  // returned.
  if (rooms_.size() >= kRoomsBeforeSweep) {
    for (auto it = rooms_.begin(); it != rooms_.end();) {
      forgetOld(it->second, now);
      it = it->second.events.empty() && it->second.leavers.empty() ? rooms_.erase(it) : std::next(it);
    }
  }
  Recent& recent = rooms_[key(domain, room)];
  forgetOld(recent, now);
  return recent;
}

void RecentRoomEvents::remember(const std::string& domain, const std::string& room, RoomEvent event) {
  event.arrival = ++arrivals_;
  roomAt(domain, room, event.arrived).events.push_back(std::move(event));
}

void RecentRoomEvents::rememberLeaver(const std::string& domain, const std::string& room, RoomLeaver leaver) {
  roomAt(domain, room, leaver.arrived).leavers.push_back(std::move(leaver));
}

std::vector<RoomEvent> RecentRoomEvents::after(const std::string& domain, const std::string& room, int64_t entry,
                                               uint64_t fromArrival) {
  std::vector<RoomEvent> later;
  // Uses find rather than [], so asking about an unknown room does not create it.
  auto it = rooms_.find(key(domain, room));
  if (it == rooms_.end()) return later;
  forgetOld(it->second, std::chrono::steady_clock::now());
  for (const RoomEvent& event : it->second.events)
    if (event.number > entry && event.arrival >= fromArrival) later.push_back(event);
  // Arrival order may differ from numbering: with entry 7 and events 6, 9, 8 stored, the result is
  // 8, 9.
  std::sort(later.begin(), later.end(), [](const RoomEvent& a, const RoomEvent& b) { return a.number < b.number; });
  return later;
}

}  // namespace parlo::socket
