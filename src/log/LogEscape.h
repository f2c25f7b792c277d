#pragma once
// Escaping of text that comes from outside (nicknames, room and variable
// names, host names, received messages) where it enters a log line or the
// terminal: no such text can start a line of its own or drive a terminal.
// CR, LF and TAB become "\r", "\n" and "\t"; every other C0 character and DEL
// becomes "\xNN" (ESC is "\x1b"). Bytes above 127 and everything else stay as
// they are. The server's own texts are not escaped: a line break of its own
// still makes two lines.
#include <string>
#include <string_view>

namespace parlo::log {

void appendLogEscaped(std::string& out, std::string_view text);
inline std::string escapeLogText(std::string_view text) {
  std::string out;
  appendLogEscaped(out, text);
  return out;
}

// A received or sent message as it goes to the protocol log: secrets masked,
// NUL, TAB, CR and LF removed (one message, one line), other control
// characters escaped.
std::string protocolLogText(const std::string& message);

}  // namespace parlo::log
