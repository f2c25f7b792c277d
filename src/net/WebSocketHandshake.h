#pragma once
// The server side of the WebSocket opening handshake (RFC 6455 section 4):
// finding the end of the client's HTTP request, checking it, and the answer
// (101 with the accept key, or a refusal). Pure code without sockets.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/WebSocketOptions.h"

namespace parlo::net::ws {

// Longest opening request read; a longer one is refused.
constexpr size_t kMaxRequestBytes = 16 * 1024;

// The request ends at the first empty line. Returns its size in bytes
// (including the empty line), or 0 while it has not ended.
size_t requestEnd(std::string_view buffered);

struct HandshakeResult {
  bool accepted = false;
  // The bytes to send: the 101 answer, or a whole HTTP refusal.
  std::string answer;
  // Why it was refused ("426 unsupported version"), for the log.
  std::string refusal;
  // From the request, for the server's use after the upgrade.
  std::string origin;
  std::string forwardedFor;  // X-Forwarded-For, every such header joined with ","
};

// Checks one complete request (as delimited by requestEnd).
HandshakeResult answerHandshake(std::string_view request, const WebSocketHandshakePolicy& policy);

// The refusal for a request that grew past kMaxRequestBytes.
HandshakeResult refuseTooLarge();

// Sec-WebSocket-Accept for a client's key.
std::string acceptKey(std::string_view key);

}  // namespace parlo::net::ws
