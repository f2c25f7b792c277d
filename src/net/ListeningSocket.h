#pragma once
// A listening TCP socket on an IPv4 endpoint, as the servers bind them:
// close-on-exec, SO_REUSEADDR (a restart binds again at once).
#include <cstdint>
#include <string>

namespace parlo::net {

// Binds `ip` ("" or "0.0.0.0": every address) and `port` (0: one the system
// chooses, returned in boundPort) and listens with a queue of `listenQueue`.
// Throws std::runtime_error("Could not bind socket IP:PORT. <reason>").
int bindListeningSocket(const std::string& ip, uint16_t port, int listenQueue, uint16_t& boundPort);

}  // namespace parlo::net
