#pragma once
// A node of a cluster: what other nodes publish for this node's clients,
// and what this node publishes for theirs (cluster/ClusterBus.h).
#include <string>
#include <vector>

#include "cluster/ClusterBus.h"
#include "cluster/SharedUsers.h"
#include "socket/Client.h"

namespace parlo::socket {

struct SocketParts;

// Delivers a message of the bus to this node's clients it is for; a message
// this node published itself (it delivered it already) is ignored. Any
// thread; takes the contexts lock.
void deliverBusMessage(SocketParts& m, const cluster::BusMessage& message);

// In a cluster: publishes `frame` for the members of `room` of `domain` on
// the other nodes, but `skip`; `event`: the room's event number of the
// entry or leave it tells of (RoomEvents.h), 0 for a message. Alone: does
// nothing.
void tellRoomElsewhere(SocketParts& m, const std::string& domain, const std::string& room, const std::string& skip,
                       const std::string& frame, int64_t event = 0);
// A node of a cluster, when the client has entered its room: the entries
// and leaves of other nodes numbered after its own that arrived before the
// store's answer to it.
void deliverLaterRoomEvents(SocketParts& m, TClient& client) REQUIRES(contextsLocked);
// A node of a cluster, when the client asks the store for a move to a
// room: the entries and leaves of its room wait until the answer.
void holdRoomEvents(SocketParts& m, TClient& client) REQUIRES(contextsLocked);
// When the store has answered the move: the entries and leaves of its room
// that arrived meanwhile, those numbered before `until` (the number of its
// leave, or of its new entry into the same room; 0: all, it stayed).
void endPendingRoomMove(SocketParts& m, TClient& client, int64_t until) REQUIRES(contextsLocked);
// In a cluster: publishes `frame` for the administrators on the other nodes,
// when another node has one (cluster::SharedUsers::adminsElsewhere).
void tellAdminsElsewhere(SocketParts& m, const std::string& frame);
// In a cluster: tells the other nodes that an administrator logged in here,
// so that they copy their clients' messages to it from now on.
void tellAdminLoginElsewhere(SocketParts& m);
// In a cluster: publishes an administrator's message (AdminMessage.h) for
// the clients on the other nodes that `who` and `sendTo` address.
void tellAdminMessageElsewhere(SocketParts& m, const std::string& who, const std::string& sendTo,
                               const std::string& frame);

// In a cluster: the other nodes count an administrator login attempt from
// `peerIp` (`succeeded`: a success, after which the address starts afresh).
void tellAdminTryElsewhere(SocketParts& m, const std::string& peerIp, bool succeeded);

// The ban of the clients called `nickName` by the administrator `byNick`,
// with the notice `noticeText`, from this node (socket/Ban.h: banHere).
cluster::BusMessage banMessage(const cluster::SharedUsers& users, const std::string& nickName,
                               const std::string& noticeText, const std::string& byNick);

// In a cluster: the other nodes put `addresses` on their black lists.
void tellBlackListElsewhere(SocketParts& m, const std::vector<std::string>& addresses);

}  // namespace parlo::socket
