// userList, roomList, myRoom and serverInfo.
#include "core/Locks.h"
#include "core/ServerContext.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
std::string noRoomAnswer(const char* action, const std::string& sid) {
  return std::string("<response action=\"") + action + "\" errorCode=\"-4\" sid=\"" + xml::escape(sid) + "\"/>";
}
}  // namespace

bool actionUserList(ActionRequest& r) {
  if (r.sender.room.empty()) {
    sendMsg(r.m, r.client, noRoomAnswer("userList", r.sid));
    return true;
  }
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
  sendMsg(r.m, r.client,
          "<response action=\"userList\" errorCode=\"0\" sid=\"" + xml::escape(r.sid) + "\"><data userCount=\"" +
              std::to_string(count) + "\">" + list + "</data></response>");
  return true;
}

bool actionRoomList(ActionRequest& r) {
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
      r.m.throttle.pause();
    }
  }
  sendMsg(r.m, r.client,
          "<response action=\"roomList\" errorCode=\"0\" sid=\"" + xml::escape(r.sid) + "\"><data roomCount=\"" +
              std::to_string(count) + "\">" + list + "</data></response>");
  return true;
}

bool actionMyRoom(ActionRequest& r) {
  if (r.sender.room.empty()) {
    sendMsg(r.m, r.client, noRoomAnswer("myRoom", r.sid));
    return true;
  }
  sendMsg(r.m, r.client,
          "<response action=\"myRoom\" errorCode=\"0\" sid=\"" + xml::escape(r.sid) + "\"><data roomName=\"" +
              xml::escape(r.sender.room) + "\"></data></response>");
  return true;
}

bool actionServerInfo(ActionRequest& r) {
  ServerContext& m = r.m;
  TDateTime now = m.clock.nowDateTime();
  TDateTime started = m.socketStartTime.load();
  std::string body = "<response action=\"serverInfo\" errorCode=\"0\" sid=\"" + xml::escape(r.sid) +
                     "\"><data productName=\"" + xml::escape(m.productName) + "\" fileVersion=\"" +
                     xml::escape(m.fileVersion) + "\" protocolVersion=\"" + xml::escape(m.protocolVersion) +
                     "\" serverDate=\"" + formatDate(now) + "\" serverTime=\"" + formatTime(now) +
                     "\" startServerDate=\"" + formatDate(started) + "\" startServerTime=\"" + formatTime(started) +
                     "\" maxMsgLength=\"" + std::to_string(m.socketSettings.maxMsgLength.load() / 1024) +
                     "\"/></response>";
  sendMsg(m, r.client, body);
  return true;
}

}  // namespace parlo::socket
