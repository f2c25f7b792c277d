// userList, roomList, myRoom and serverInfo.
#include <algorithm>

#include "actions/Actions.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/HeldAnswer.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
// The users of a room: a count and the <nickName> elements.
struct UserListing {
  std::string list;
  int count = 0;
  // The only place that changes either field, which keeps the count equal to the number of
  // elements.
  void add(const std::string& nickName) {
    list += "<nickName>" + xml::escape(nickName) + "</nickName>";
    ++count;
  }
  Answer answer(Answer base) const { return base.data({{"userCount", std::to_string(count)}}, list); }
};
}  // namespace

std::optional<Answer> actionUserList(ActionRequest& r) {
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  UserListing listing;
  // The local nicknames unescaped, kept to recognise them in the store's list; the text in the
  // listing is escaped and could not be compared.
  std::vector<std::string> here;
  {
    ContextsLock lock(r.m);
    // Administrators in the room are neither listed nor counted.
    lock.forEachInRoom(r.sender.domainName, r.sender.room, [&](TClient& c) REQUIRES(contextsLocked) {
      if (!c.isAdmin) {
        listing.add(c.nickName);
        here.push_back(c.nickName);
      }
    });
  }
  auto users = r.m.socketServer.sharedUsers();
  if (!users) return listing.answer(r.answer(ErrorCode::Ok));
  // A node of a cluster: this node's users in its order, then the others'.
  HeldAnswer held(r);
  // Captured by value, because the callback may run after this function has returned.
  users->roomMembers(r.sender.domainName, r.sender.room,
                     [held, listing, here](std::optional<std::vector<std::string>> members) mutable {
                       // A listing of the local users alone would look complete, so a store
                       // failure is answered with an error and no list.
                       if (!members) return held.send(held.answer(ErrorCode::StoreOutOfReach));
                       // The store's members can include users already listed from this node, so
                       // those are skipped. With n1 and n2 here and n2 and n3 from the store, only
                       // n3 is added and the count is 3.
                       for (const std::string& nick : *members)
                         if (std::find(here.begin(), here.end(), nick) == here.end()) listing.add(nick);
                       held.send(listing.answer(held.answer(ErrorCode::Ok)));
                     });
  return std::nullopt;
}

std::optional<Answer> actionRoomList(ActionRequest& r) {
  std::string list;
  int count = 0;
  {
    RegistryReadLock lock(r.m.registries);
    for (auto& room : r.m.registries.rooms) {
      // Private rooms are left out, even for their owner; actionAdminRoomList does list them. A
      // domain without public rooms gives Ok with a count of 0.
      if (!room.isPrivate && room.domainName == r.sender.domainName) {
        list += "<room";
        xml::appendAttribute(list, "name", room.name);
        xml::appendAttribute(list, "category", room.category);
        xml::appendAttribute(list, "content", room.content);
        xml::appendAttribute(list, "language", room.language);
        list += "/>";
        ++count;
      }
    }
  }
  return r.answer(ErrorCode::Ok).data({{"roomCount", std::to_string(count)}}, list);
}

std::optional<Answer> actionMyRoom(ActionRequest& r) {
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  // Taken from the sender's view in the request, so no lock is needed.
  return r.answer(ErrorCode::Ok).data({{"roomName", r.sender.room}}, "");
}

std::optional<Answer> actionServerInfo(ActionRequest& r) {
  SocketParts& m = r.m;
  // Read once, so that serverDate and serverTime belong to the same moment even around midnight.
  TDateTime now = m.clock.nowDateTime();
  TDateTime started = m.socketServer.startTime.load();
  // maxMsgLength is divided by 1024 as an integer: 65536 is reported as 64, and a remainder is
  // dropped.
  return r.answer(ErrorCode::Ok)
      .shortData({{"productName", m.identity.productName},
                  {"fileVersion", m.identity.fileVersion},
                  {"protocolVersion", m.identity.protocolVersion},
                  {"serverDate", formatDate(now)},
                  {"serverTime", formatTime(now)},
                  {"startServerDate", formatDate(started)},
                  {"startServerTime", formatTime(started)},
                  {"maxMsgLength", std::to_string(m.socketServer.settings.maxMsgLength.load() / 1024)}});
}

}  // namespace parlo::socket
