#pragma once
// The administration server on a node of a cluster: what the other nodes
// hold comes from the shared store, and a ban reaches the node that has the
// user. The request's thread waits for the store (an HTTP handler's thread,
// never an I/O thread of the socket server), at most a few seconds.
#include <string>
#include <vector>

#include "admin/SocketClients.h"

namespace parlo::admin {

// The users logged in on the other nodes, as rows of the client list; their
// address and connection time are their nodes' own (empty and 0). None on a
// server alone, or when the store cannot be asked.
std::vector<SocketClientRow> clientRowsElsewhere(socket::SocketParts& m);

// Bans the user `nickName` on the node that has it: the adminBan notice with
// `reason`, by the administrator `account`. True when a user of that
// nickname is logged in on another node.
bool banElsewhere(socket::SocketParts& m, const std::string& nickName, const std::string& reason,
                  const std::string& account);

}  // namespace parlo::admin
