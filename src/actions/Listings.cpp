// userList, roomList, myRoom and serverInfo.
#include "actions/Actions.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

std::optional<Answer> actionUserList(ActionRequest& r) {
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  std::string list;
  int count = 0;
  {
    ContextsLock lock(r.m);
    lock.forEachInRoom(r.sender.domainName, r.sender.room, [&](TClient& c) REQUIRES(contextsLocked) {
      if (!c.isAdmin) {
        list += "<nickName>" + xml::escape(c.nickName) + "</nickName>";
        ++count;
      }
    });
  }
  return r.answer(ErrorCode::Ok).data({{"userCount", std::to_string(count)}}, list);
}

std::optional<Answer> actionRoomList(ActionRequest& r) {
  std::string list;
  int count = 0;
  {
    RegistryReadLock lock(r.m.registries);
    for (auto& room : r.m.registries.rooms) {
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
  return r.answer(ErrorCode::Ok).data({{"roomName", r.sender.room}}, "");
}

std::optional<Answer> actionServerInfo(ActionRequest& r) {
  SocketParts& m = r.m;
  TDateTime now = m.clock.nowDateTime();
  TDateTime started = m.socketServer.startTime.load();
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
