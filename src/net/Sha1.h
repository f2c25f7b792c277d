#pragma once
// SHA-1 digest (FIPS 180-4), for the WebSocket handshake's accept key only.
#include <array>
#include <cstdint>
#include <string_view>

namespace parlo::net {

std::array<uint8_t, 20> sha1(std::string_view data);

}  // namespace parlo::net
