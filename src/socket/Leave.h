#pragma once
// Notices to a room, and what happens when a client leaves.
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorCodes.h"
#include "socket/Client.h"

namespace parlo::net {
class Connection;
}  // namespace parlo::net

namespace parlo::socket {

struct SocketParts;

// Sends `body` to every other logged-in user of the sender's domain in
// `roomName` (the sender is recognised by nickname), on every node of a
// cluster; `event`: the room's event number of the entry or leave it tells
// of (ClusterDelivery.h). NoSuchRoomOrWrongPassword when roomName is empty
// (nothing sent), else Ok. Takes the contexts lock.
ErrorCode sendAllMsg(SocketParts& m, const ClientView& sender, const std::string& body, const std::string& roomName,
                     int64_t event = 0);

// After the connection has closed, on the thread serving it: tells the room, cleans up.
void xmlServerDisconnect(SocketParts& m, TClient& client);

// Removes the rooms (and their variables) of a client that created at least
// three rooms or three variables, and tells the users who were in them. May be
// called with the contexts lock held.
void cleanUpClient(SocketParts& m, TClient& client);

// Ends every session: a server line `linePrefix` + "{nickname} [{address}]"
// for each connection, the server-stop notice and the clean-up for those
// logged in, and a close once each queue is out. Returns the connections.
std::vector<std::shared_ptr<net::Connection>> endEverySession(SocketParts& m, const std::string& linePrefix);

}  // namespace parlo::socket
