/*
 * Carries messages between the nodes of a cluster in both directions. The tell functions pack
 * their arguments into a BusMessage, whose target, audience and frame fields change meaning with
 * its kind, and publish it stamped with this node's index. deliverBusMessage takes what the bus
 * brings, drops this node's own messages except login attempts, and acts on the rest by kind.
 * Numbered room events are also remembered, so that a client whose room move is pending can be
 * sent them once the store answers. Outside a cluster sharedUsers() is null, and publishing and
 * delivery do nothing.
 */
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
  // Replaces the -1 the callers put in; deliverBusMessage compares this index to recognise a
  // message that has come back to its author.
  message.origin = users->nodeIndex();
  users->publish(message);
}
}  // namespace

void deliverBusMessage(SocketParts& m, const BusMessage& message) {
  auto users = m.socketServer.sharedUsers();
  if (!users) return;
  const bool own = message.origin == users->nodeIndex();
  // Every node, the author too, takes the record's steps in the bus's order.
  if (message.kind == BusMessage::Kind::AdminTry)
    return m.admin.loginAttempts.heard(message.target, message.audience == "forget", own);
  if (own) return;
  switch (message.kind) {
    case BusMessage::Kind::Left: {
      // A leave becomes an ordinary room message that keeps its origin, sequence and skip, so the
      // second pass remembers it and leaves out the user who left.
      BusMessage notice = message;
      notice.kind = BusMessage::Kind::Room;
      notice.frame = Notice("disconnect").sentFrom(message.skip).text();
      return deliverBusMessage(m, notice);
    }
    case BusMessage::Kind::Registry:
      m.socketServer.registrySync.change(m, message);
      return;
    case BusMessage::Kind::AdminMessage:
      deliverAdminMessage(m, message.audience, message.target, message.frame);
      return;
    case BusMessage::Kind::Ban:
      // The addresses found by the ban here go out as BlackList messages. That case publishes
      // nothing further, so the exchange ends there.
      tellBlackListElsewhere(m, banHere(m, message.target, message.frame, message.audience).addresses);
      return;
    case BusMessage::Kind::BlackList:
      blackListAddress(m, message.target);
      return;
    case BusMessage::Kind::AdminsHere:
      users->noteAdminsElsewhere();
      return;
    default:
      break;
  }
  FrameFanout frame(m, makeFrame(message.frame));
  // One lock spans both remembering the event and the walk. A client's entry or held move, also
  // changed under this lock, therefore can't fall between the two and miss the event.
  ContextsLock lock(m);
  if (message.kind == BusMessage::Kind::Room && message.sequence > 0)
    m.socketServer.recentRoomEvents.remember(
        message.domain, message.target,
        {message.sequence, message.skip, message.frame, std::chrono::steady_clock::now()});
  switch (message.kind) {
    case BusMessage::Kind::User:
      lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
        if (c.isLoggedIn && c.domainName == message.domain && c.nickName == message.target) frame.to(c);
      });
      break;
    case BusMessage::Kind::Room:
      // An entry or a leave reaches the members that entered before it,
      // and those that have left since.
      lock.forEachInRoom(message.domain, message.target, [&](TClient& c) REQUIRES(contextsLocked) {
        if (c.nickName == message.skip) return;
        // With sequence 8, a member whose roomEntryEvent is 5 gets the frame and one with 9
        // doesn't. A member with a move pending is passed over, since endPendingRoomMove sends it
        // the event later. Sequence 0, a plain message, reaches both.
        if (message.sequence == 0 || (c.roomEntryEvent < message.sequence && c.roomMoveHeldFrom == 0)) frame.to(c);
      });
      if (message.sequence > 0)
        m.socketServer.recentRoomEvents.forEachLeaverBefore(
            message.domain, message.target, message.sequence, [&](TClient& c) REQUIRES(contextsLocked) {
              if (c.isLoggedIn && c.nickName != message.skip) frame.to(c);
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
                       const std::string& frame, int64_t event) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::Room, event, domain, room, skip, "", frame});
}

namespace {
// The recent events of the client's room after its entry and before `until`
// (0: all) that arrived as `fromArrival` or later.
void deliverRecentRoomEvents(SocketParts& m, TClient& client, int64_t until, uint64_t fromArrival)
    REQUIRES(contextsLocked) {
  // The upper bound is exclusive: with `until` 12, event 11 is sent and event 12 is not.
  for (const RoomEvent& event :
       m.socketServer.recentRoomEvents.after(client.domainName, client.room, client.roomEntryEvent, fromArrival))
    if ((until == 0 || event.number < until) && event.skip != client.nickName) sendMsg(m, client, event.frame);
}
}  // namespace

void deliverLaterRoomEvents(SocketParts& m, TClient& client) { deliverRecentRoomEvents(m, client, 0, 0); }

void holdRoomEvents(SocketParts& m, TClient& client) {
  // A value other than 0 marks the move as pending and also records the arrival from which events
  // were withheld.
  client.roomMoveHeldFrom = m.socketServer.recentRoomEvents.nextArrival();
}

void endPendingRoomMove(SocketParts& m, TClient& client, int64_t until) {
  const uint64_t heldFrom = client.roomMoveHeldFrom;
  if (heldFrom == 0) return;
  client.roomMoveHeldFrom = 0;
  // The lookup uses the client's room and roomEntryEvent, so call this while they still describe
  // the room the events were held for.
  if (!client.room.empty()) deliverRecentRoomEvents(m, client, until, heldFrom);
}

void tellAdminsElsewhere(SocketParts& m, const std::string& frame) {
  auto users = m.socketServer.sharedUsers();
  if (!users || !users->adminsElsewhere()) return;
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::Admins, 0, "", "", "", "", frame});
}

void tellAdminMessageElsewhere(SocketParts& m, const std::string& who, const std::string& sendTo,
                               const std::string& frame) {
  // `sendTo` travels as the target and `who` as the audience, the fields deliverBusMessage hands
  // to deliverAdminMessage.
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::AdminMessage, 0, "", sendTo, "", who, frame});
}

void tellAdminLoginElsewhere(SocketParts& m) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::AdminsHere, 0, "", "", "", "", ""});
}

void tellAdminTryElsewhere(SocketParts& m, const std::string& peerIp, bool succeeded) {
  publishFromHere(m, BusMessage{-1, BusMessage::Kind::AdminTry, 0, "", peerIp, "", succeeded ? "forget" : "", ""});
}

BusMessage banMessage(const cluster::SharedUsers& users, const std::string& nickName, const std::string& noticeText,
                      const std::string& byNick) {
  // Sets the origin itself, because the message is returned to the caller and doesn't pass through
  // publishFromHere.
  return BusMessage{users.nodeIndex(), BusMessage::Kind::Ban, 0, "", nickName, "", byNick, noticeText};
}

void tellBlackListElsewhere(SocketParts& m, const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses)
    publishFromHere(m, BusMessage{-1, BusMessage::Kind::BlackList, 0, "", address, "", "", ""});
}

}  // namespace parlo::socket
