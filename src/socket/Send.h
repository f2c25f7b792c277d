#pragma once
// Sending one message to one client, and the disconnect action.
#include <string>

#include "net/Connection.h"
#include "socket/Client.h"

namespace parlo::socket {

struct SocketParts;

// The wire form of a message body: "<protocol>" + body + "</protocol>", NUL, CR, LF.
net::Frame makeFrame(const std::string& body);

// Sends one message body to one client (queued, never blocks on the socket)
// and posts it to the protocol channel. Never fails towards the caller.
void sendMsg(SocketParts& m, TClient& client, const std::string& body);
// The same with a frame built once for many recipients.
void sendFrame(SocketParts& m, TClient& client, const net::Frame& frame);
// Writes bytes as they are, outside the protocol envelope and the protocol log.
void sendRaw(SocketParts& m, TClient& client, const std::string& bytes);

// The disconnect action (fromServer false, with the request's sid) and the
// server's way of ending a connection (fromServer true).
void actionDisconnect(SocketParts& m, TClient& client, const std::string& sid, bool fromServer);

}  // namespace parlo::socket
