#pragma once
// Escaping of text that comes from outside (nicknames, room and variable
// names, host names, received messages) where it enters a log line or the
// terminal: no such text can start a line of its own or drive a terminal.
// CR, LF and TAB become "\r", "\n" and "\t"; every other C0 character and DEL
// becomes "\xNN" (ESC is "\x1b"). Bytes above 127 and everything else stay as
// they are. The server's own texts are not escaped: a line break of its own
// still makes two lines.
#include <cstddef>
#include <string>
#include <string_view>

namespace parlo::log {

void appendLogEscaped(std::string& out, std::string_view text);
inline std::string escapeLogText(std::string_view text) {
  std::string out;
  appendLogEscaped(out, text);
  return out;
}

// What a log line keeps of a message: its first kLoggedMessageBytes bytes.
// A longer message ends in the note " [cut: {n} bytes in all]", n its full
// length, so that no message of any size makes a log line over a few KiB.
inline constexpr size_t kLoggedMessageBytes = 4096;
std::string_view loggedPart(std::string_view message);
// " [cut: {fullLength} bytes in all]" when a message of that length is cut,
// else empty.
std::string cutNote(size_t fullLength);

// Where the first control byte (below 0x20, or DEL) at or after `from`
// stands, or npos. Eight bytes a step: most log texts have none.
size_t findControlByte(std::string_view text, size_t from = 0);

// A received or sent message as it goes to the protocol log: cut as above,
// secrets masked, NUL, TAB, CR and LF removed (one message, one line), other
// control characters escaped.
std::string protocolLogText(std::string_view message);
// A received message as another line quotes it (the "Load XML" error line):
// `kept` is its start (at least loggedPart of it), `fullLength` its length;
// cut, secrets masked, control characters escaped.
std::string quotedMessageText(std::string_view kept, size_t fullLength);

}  // namespace parlo::log
