// userMsg, roomMsg and echo.
#include "actions/Actions.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "xml/CompactWriter.h"

namespace parlo::socket {

std::optional<Answer> actionUserMsg(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element("userMsg");
  if (!e) m.log.logError("actionUserMsg: the request has no userMsg element");
  std::string sendTo = e.attribute("sendTo").value();
  std::string type = e.attribute("type").value();
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Ok;
  if (r.sender.room.empty())
    code = ErrorCode::NotInRoom;
  else if (sendTo.empty())
    code = ErrorCode::UserMsgNoRecipient;
  else if (!data)
    code = ErrorCode::UserMsgNoData;
  if (type.empty()) type = "message";
  if (code == ErrorCode::Ok) {
    FrameFanout notice(m, makeFrame(
        Notice("userMsg").sentFrom(r.sender.nickName).attribute("type", type).content(xml::compact(data)).text()));
    bool served = false;
    {
      ContextsLock lock(m);
      for (auto& entry : lock.entries()) {
        TClient& c = ContextsLock::client(entry);
        if (c.isLoggedIn && c.domainName == r.sender.domainName && c.nickName == sendTo) {
          notice.to(c);
          served = true;
        }
        if (c.isLoggedIn && c.isAdmin) notice.to(c);
        if (served) break;
      }
    }
    if (!served) code = ErrorCode::UserMsgNoSuchUser;
  }
  return r.answer(code).attribute("type", type);
}

std::optional<Answer> actionRoomMsg(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element("roomMsg");
  if (!e) m.log.logError("actionRoomMsg: the request has no roomMsg element");
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Ok;
  if (r.sender.room.empty())
    code = ErrorCode::NotInRoom;
  else if (!data)
    code = ErrorCode::RoomMsgNoData;
  if (code == ErrorCode::Ok) {
    FrameFanout notice(m, makeFrame(Notice("roomMsg").sentFrom(r.sender.nickName).content(xml::compact(data)).text()));
    int members = 0;
    {
      ContextsLock lock(m);
      lock.forEachInRoom(r.sender.domainName, r.sender.room, [&](TClient& c) REQUIRES(contextsLocked) {
        ++members;
        notice.to(c);
      });
      lock.forEachAdmin([&](TClient& c) REQUIRES(contextsLocked) { notice.to(c); });
    }
    if (members <= 1) code = ErrorCode::RoomMsgNobodyElse;
  }
  return r.answer(code);
}

std::optional<Answer> actionEcho(ActionRequest& r) {
  pugi::xml_node data = r.element("echo").child("data");
  if (!data) {
    r.m.log.logError("actionEcho: the request has no echo element with a data child");
    return std::nullopt;
  }
  return r.answer(ErrorCode::Ok).content(xml::compact(data));
}

}  // namespace parlo::socket
