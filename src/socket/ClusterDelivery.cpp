#include "socket/ClusterDelivery.h"

#include "socket/Answer.h"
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
  }
}

void tellRoomElsewhere(SocketParts& m, const std::string& domain, const std::string& room, const std::string& skip,
                       const std::string& frame) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::Room, domain, room, skip, frame});
}

void tellAdminsElsewhere(SocketParts& m, const std::string& frame) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::Admins, "", "", "", frame});
}

void announceReapedUsers(SocketParts& m, const std::vector<cluster::ReapedNode>& nodes) {
  auto users = m.socketServer.sharedUsers();
  if (!users) return;
  for (const cluster::ReapedNode& node : nodes)
    for (const cluster::ReapedUser& user : node.users)
      if (!user.room.empty())
        // From nobody: every node delivers it, this one too.
        users->publish(BusMessage{-1, BusMessage::Kind::Room, user.domain, user.room, user.nickName,
                                  Notice("disconnect").sentFrom(user.nickName).text()});
}

}  // namespace parlo::socket
