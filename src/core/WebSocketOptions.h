#pragma once
// What the socket server's endpoints serve, and what WebSocket clients may do.
#include <cstdint>
#include <string>
#include <vector>

namespace parlo {

// The kinds of client an endpoint serves.
enum class EndpointKind { Both, XmlSocket, WebSocket };

// What the opening handshake accepts. Read on I/O threads; changed only while
// the server does not serve connections.
struct WebSocketHandshakePolicy {
  // The request path (before any "?query") must be this one; empty: any.
  std::string path;
  // Origins allowed, compared without regard to ASCII letter case; empty: any.
  std::vector<std::string> allowedOrigins;
};

struct WebSocketOptions {
  WebSocketHandshakePolicy handshake;
  // Longest frame a client may send; 0: no limit.
  uint64_t maxFrameBytes = 1024 * 1024;
};

}  // namespace parlo
