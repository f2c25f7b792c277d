// userMsg, roomMsg and echo.
#include "actions/Actions.h"
#include "socket/ClusterDelivery.h"
#include "socket/Clients.h"
#include "socket/HeldAnswer.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "xml/CompactWriter.h"

namespace parlo::socket {

std::optional<Answer> actionUserMsg(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element;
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
  if (code != ErrorCode::Ok) return r.answer(code).attribute("type", type);
  Notice userMsg("userMsg");
  userMsg.sentFrom(r.sender.nickName).attribute("type", type).compactContent(data);
  bool served = false;
  {
    FrameFanout notice(m, makeFrame(userMsg));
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
  auto users = m.socketServer.sharedUsers();
  std::string text = users ? userMsg.text() : std::string();  // for the other nodes
  if (users) tellAdminsElsewhere(m, text);
  if (served || !users) return r.answer(served ? ErrorCode::Ok : ErrorCode::UserMsgNoSuchUser).attribute("type", type);
  // A node of a cluster: the recipient may be on another node.
  HeldAnswer held(r);
  users->toUser(cluster::BusMessage{users->nodeIndex(), cluster::BusMessage::Kind::User, 0, r.sender.domainName,
                                    sendTo, "", "", text},
                [held, type](std::optional<long long> found) {
                  ErrorCode answer = !found ? ErrorCode::StoreOutOfReach
                                            : *found ? ErrorCode::Ok : ErrorCode::UserMsgNoSuchUser;
                  held.send(held.answer(answer).attribute("type", type));
                });
  return std::nullopt;
}

std::optional<Answer> actionRoomMsg(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element;
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Ok;
  if (r.sender.room.empty())
    code = ErrorCode::NotInRoom;
  else if (!data)
    code = ErrorCode::RoomMsgNoData;
  if (code != ErrorCode::Ok) return r.answer(code);
  Notice roomMsg("roomMsg");
  roomMsg.sentFrom(r.sender.nickName).compactContent(data);
  int members = 0;
  auto users = m.socketServer.sharedUsers();
  std::string text = users ? roomMsg.text() : std::string();  // for the other nodes
  {
    FrameFanout notice(m, makeFrame(roomMsg));
    ContextsLock lock(m);
    lock.forEachInRoom(r.sender.domainName, r.sender.room, [&](TClient& c) REQUIRES(contextsLocked) {
      ++members;
      notice.to(c);
    });
    lock.forEachAdmin([&](TClient& c) REQUIRES(contextsLocked) { notice.to(c); });
    if (users) {
      // Published once for the members and administrators on the other
      // nodes, in the order of the sender's messages.
      tellAdminsElsewhere(m, text);
      if (members > 1) tellRoomElsewhere(m, r.sender.domainName, r.sender.room, "", text);
    }
  }
  if (members > 1 || !users) return r.answer(members > 1 ? ErrorCode::Ok : ErrorCode::RoomMsgNobodyElse);
  // Nobody else here: whether anybody else is in the room on another node
  // is the store's to say.
  HeldAnswer held(r);
  users->toRoom(cluster::BusMessage{users->nodeIndex(), cluster::BusMessage::Kind::Room, 0, r.sender.domainName,
                                    r.sender.room, "", "", text},
                [held](std::optional<long long> inRoom) {
                  held.send(held.answer(!inRoom         ? ErrorCode::StoreOutOfReach
                                        : *inRoom > 1 ? ErrorCode::Ok
                                                      : ErrorCode::RoomMsgNobodyElse));
                });
  return std::nullopt;
}

std::optional<Answer> actionEcho(ActionRequest& r) {
  pugi::xml_node data = r.element.child("data");
  if (!data) {
    r.m.log.logError("actionEcho: the request has no echo element with a data child");
    return std::nullopt;
  }
  return r.answer(ErrorCode::Ok).compactContent(data);
}

}  // namespace parlo::socket
