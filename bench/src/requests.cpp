/*
 * Builds the XML requests by appending straight to a caller's buffer, so several can queue up in
 * one send. Strings are inserted verbatim, without escaping: callers must pass text that is valid
 * inside an attribute or element and holds no NUL.
 */
#include "requests.hpp"

#include "numbers.hpp"

namespace bench {
namespace {

void append_end(std::string& out) {
    out.append("</protocol>");
    // Pushed separately, because append on a string literal stops at the first NUL and would drop
    // it.
    out.push_back('\0');
}

}  // namespace

void append_login(std::string& out, std::string_view nick, std::string_view domain,
                  std::string_view password, std::uint64_t sid) {
    out.append("<protocol><login nickName=\"").append(nick);
    out.append("\" domainName=\"").append(domain);
    out.append("\" domainPassword=\"").append(password);
    out.append("\" sid=\"");
    append_number(out, sid);
    out.append("\"/>");
    append_end(out);
}

void append_room_login(std::string& out, std::string_view room, std::uint64_t sid) {
    out.append("<protocol><roomLogin room=\"").append(room);
    out.append("\" password=\"\" sid=\"");
    append_number(out, sid);
    out.append("\"/>");
    append_end(out);
}

// The sid ties the server's response to this message; RoomTraffic passes its sequence number.
void append_room_msg(std::string& out, std::uint64_t sid, std::string_view text) {
    out.append("<protocol><roomMsg sid=\"");
    append_number(out, sid);
    out.append("\"><data>").append(text).append("</data></roomMsg>");
    append_end(out);
}

void append_echo(std::string& out, std::uint64_t sid, std::string_view text) {
    out.append("<protocol><echo sid=\"");
    append_number(out, sid);
    out.append("\"><data>").append(text).append("</data></echo>");
    append_end(out);
}

}  // namespace bench
