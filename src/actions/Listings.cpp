// userList, roomList, myRoom and serverInfo.
#include "core/Locks.h"
#include "core/ServerContext.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

std::optional<Answer> actionUserList(ActionRequest& r) {
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  std::string list;
  int count = 0;
  {
    ContextsLock lock(r.m);
    lock.forEachInRoom(r.sender.domainName, r.sender.room, [&](TClient& c) {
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
        list += "<room name=\"" + xml::escape(room.name) + "\" category=\"" + xml::escape(room.category) +
                "\" content=\"" + xml::escape(room.content) + "\" language=\"" + xml::escape(room.language) + "\"/>";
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
  ServerContext& m = r.m;
  TDateTime now = m.clock.nowDateTime();
  TDateTime started = m.socketStartTime.load();
  return r.answer(ErrorCode::Ok)
      .shortData({{"productName", m.productName},
                  {"fileVersion", m.fileVersion},
                  {"protocolVersion", m.protocolVersion},
                  {"serverDate", formatDate(now)},
                  {"serverTime", formatTime(now)},
                  {"startServerDate", formatDate(started)},
                  {"startServerTime", formatTime(started)},
                  {"maxMsgLength", std::to_string(m.socketSettings.maxMsgLength.load() / 1024)}});
}

}  // namespace parlo::socket
