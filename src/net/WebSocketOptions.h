#pragma once
// What the socket server's endpoints serve, and what WebSocket clients may do.
#include <cstdint>

#include "net/WebSocketHandshake.h"

namespace parlo::net {

// The kinds of client an endpoint serves.
enum class EndpointKind { Both, XmlSocket, WebSocket };

struct WebSocketOptions {
  ws::HandshakePolicy handshake;
  // Longest frame a client may send; 0: no limit.
  uint64_t maxFrameBytes = 1024 * 1024;
};

}  // namespace parlo::net
