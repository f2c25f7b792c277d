#pragma once
// SHA-1 digest (FIPS 180-4): the WebSocket handshake's accept key, and the
// names of the cluster's store scripts and the configuration's fingerprint.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace parlo::net {

std::array<uint8_t, 20> sha1(std::string_view data);
// The digest in lower-case hex (40 characters).
std::string sha1Hex(std::string_view data);

}  // namespace parlo::net
