/*
 * Turns one change of a room or variable into a single frame and queues it to the clients it
 * concerns. Members of one room are reached through tellRoom; clearRooms walks the whole domain,
 * because it also takes clients out of removed rooms. Both build the frame before they take the
 * contexts lock, so formatting does not lengthen the time it is held.
 */
#include "socket/RegistryNotices.h"

#include "core/FramedList.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
// Sends `body` to the logged-in members of `room`, but `skip` (empty: all).
void tellRoom(SocketParts& m, const std::string& domain, const std::string& room, const std::string& skip,
              const std::string& body) {
  // Declared before the lock and so destroyed after it: the traffic counters and the protocol log
  // take the copies once the lock is released.
  FrameFanout frame(m, makeFrame(body));
  ContextsLock lock(m);
  lock.forEachInRoom(domain, room, [&](TClient& c) REQUIRES(contextsLocked) {
    if (skip.empty() || c.nickName != skip) frame.to(c);
  });
}

// The logged-in clients of `domain` (but `skip`) in a room that `removed`
// holds leave it and get `body`; with `everyone`, the domain's other
// clients get it too.
template <class Removed>
void clearRooms(SocketParts& m, const std::string& domain, Removed removed, const std::string& skip, bool everyone,
                const std::string& body) {
  FrameFanout frame(m, makeFrame(body));
  ContextsLock lock(m);
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    if (!c.isLoggedIn || c.domainName != domain || (!skip.empty() && c.nickName == skip)) return;
    if (!c.room.empty() && removed(c.room)) {
      c.room.clear();
      // Done after the room is emptied and under the same lock, so no other holder of the lock
      // finds the client out of its room but not yet reindexed.
      lock.reindex(c);
      frame.to(c);
    } else if (everyone) {
      frame.to(c);
    }
  });
}
}  // namespace

void appendVariableEntry(std::string& out, const std::string& name, const std::string& value) {
  out += '<';
  out += name;
  out += '>';
  xml::appendEscaped(out, value);
  out += "</";
  out += name;
  out += '>';
}

void tellRoomAdded(SocketParts& m, const std::string& domain, const std::string& author, const std::string& room) {
  FrameFanout frame(m, makeFrame(Notice("addRoom").attribute("name", room).sentFrom(author).text()));
  ContextsLock lock(m);
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    if (c.isLoggedIn && c.domainName == domain && c.nickName != author) frame.to(c);
  });
}

void tellRoomDeleted(SocketParts& m, const std::string& domain, const std::string& room, bool wasPrivate) {
  clearRooms(m, domain, [&](const std::string& r) { return r == room; }, "", !wasPrivate,
             Notice("delRoom").attribute("name", room).text());
}

void tellRoomsCleanedUp(SocketParts& m, const std::string& domain, const std::string& leaver,
                        const std::string& removed) {
  // A list of no rooms is "#" alone, or empty; nobody is told then.
  if (removed.size() <= 1) return;
  // Strips the outer marks: "#a#b#" has 5 characters, so substr(1, 3) gives "a#b". Members of
  // either room get this one notice naming both.
  std::string names = removed.substr(1, removed.size() - 2);
  // The leaver is passed over before its room is looked at, so its own room field stays as it was.
  clearRooms(m, domain, [&](const std::string& r) { return inFramedList(removed, r); }, leaver, false,
             Notice("delRoom").attribute("name", names).text());
}

void tellVariablePut(SocketParts& m, const std::string& domain, const std::string& room, const std::string& author,
                     const char* action, const std::string& name, const std::string& value) {
  std::string entry;
  appendVariableEntry(entry, name, value);
  tellRoom(m, domain, room, author, Notice(action).sentFrom(author).data({}, entry).text());
}

void tellVariableDeleted(SocketParts& m, const std::string& domain, const std::string& room, const std::string& name) {
  tellRoom(m, domain, room, "", Notice("delVariable").attribute("name", name).text());
}

}  // namespace parlo::socket
