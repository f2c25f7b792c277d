// Outbound requests. Each one is appended to a connection's output buffer,
// terminated by the NUL byte the server splits on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

void append_login(std::string& out, std::string_view nick, std::string_view domain,
                  std::string_view password, std::uint64_t sid);
void append_room_login(std::string& out, std::string_view room, std::uint64_t sid);
void append_room_msg(std::string& out, std::uint64_t sid, std::string_view text);
void append_echo(std::string& out, std::uint64_t sid, std::string_view text);

}  // namespace bench
