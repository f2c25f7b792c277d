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
// the other nodes, but `skip`. Alone: does nothing.
void tellRoomElsewhere(SocketParts& m, const std::string& domain, const std::string& room, const std::string& skip,
                       const std::string& frame);
// In a cluster: publishes `frame` for the administrators on the other nodes.
void tellAdminsElsewhere(SocketParts& m, const std::string& frame);
// In a cluster: publishes an administrator's message (AdminMessage.h) for
// the clients on the other nodes that `who` and `sendTo` address.
void tellAdminMessageElsewhere(SocketParts& m, const std::string& who, const std::string& sendTo,
                               const std::string& frame);

// In a cluster: the other nodes put `addresses` on their black lists.
void tellBlackListElsewhere(SocketParts& m, const std::vector<std::string>& addresses);

// The users of nodes that died, reaped by this node: each room they were in
// hears them leave, on every node.
void announceReapedUsers(SocketParts& m, const std::vector<cluster::ReapedNode>& nodes);

}  // namespace parlo::socket
