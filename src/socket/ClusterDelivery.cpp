#include "socket/ClusterDelivery.h"

#include "socket/AdminMessage.h"
#include "socket/Answer.h"
#include "socket/Ban.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

namespace {
using cluster::BusMessage;

// Publishes `message` as this node's, in a cluster.
void publishFromHere(SocketParts& m, BusMessage message) {
  auto users = m.socketServer.sharedUsers();
  if (!users) return;
  message.origin = users->nodeIndex();
  users->publish(message);
}
}  // namespace

void deliverBusMessage(SocketParts& m, const BusMessage& message) {
  auto users = m.socketServer.sharedUsers();
  if (!users || message.origin == users->nodeIndex()) return;
  switch (message.kind) {
    case BusMessage::Kind::AdminMessage:
      deliverAdminMessage(m, message.audience, message.target, message.frame);
      return;
    case BusMessage::Kind::Ban:
      tellBlackListElsewhere(m, banHere(m, message.target, message.frame, message.audience).addresses);
      return;
    case BusMessage::Kind::BlackList:
      blackListAddress(m, message.target);
      return;
    default:
      break;
  }
  FrameFanout frame(m, makeFrame(message.frame));
  ContextsLock lock(m);
  switch (message.kind) {
    case BusMessage::Kind::User:
      lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
        if (c.isLoggedIn && c.domainName == message.domain && c.nickName == message.target) frame.to(c);
      });
      break;
    case BusMessage::Kind::Room:
      lock.forEachInRoom(message.domain, message.target, [&](TClient& c) REQUIRES(contextsLocked) {
        if (c.nickName != message.skip) frame.to(c);
      });
      break;
    case BusMessage::Kind::Admins:
      lock.forEachAdmin([&](TClient& c) REQUIRES(contextsLocked) { frame.to(c); });
      break;
    default:
      break;  // above
  }
}

void tellRoomElsewhere(SocketParts& m, const std::string& domain, const std::string& room, const std::string& skip,
                       const std::string& frame) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::Room, domain, room, skip, "", frame});
}

void tellAdminsElsewhere(SocketParts& m, const std::string& frame) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::Admins, "", "", "", "", frame});
}

void tellAdminMessageElsewhere(SocketParts& m, const std::string& who, const std::string& sendTo,
                               const std::string& frame) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::AdminMessage, "", sendTo, "", who, frame});
}

void tellBlackListElsewhere(SocketParts& m, const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses)
    publishFromHere(m, BusMessage{-1, BusMessage::Kind::BlackList, "", address, "", "", ""});
}

void announceReapedUsers(SocketParts& m, const std::vector<cluster::ReapedNode>& nodes) {
  auto users = m.socketServer.sharedUsers();
  if (!users) return;
  for (const cluster::ReapedNode& node : nodes)
    for (const cluster::ReapedUser& user : node.users)
      if (!user.room.empty())
        // From nobody: every node delivers it, this one too.
        users->publish(BusMessage{-1, BusMessage::Kind::Room, user.domain, user.room, user.nickName, "",
                                  Notice("disconnect").sentFrom(user.nickName).text()});
}

}  // namespace parlo::socket
