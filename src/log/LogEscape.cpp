#include "log/LogEscape.h"

#include "log/LogChannels.h"
#include "log/PasswordMask.h"

namespace parlo::log {

void appendLogEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
      continue;
    }
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 0xf];
    }
  }
}

std::string_view loggedPart(std::string_view message) { return message.substr(0, kLoggedMessageBytes); }

std::string cutNote(size_t fullLength) {
  if (fullLength <= kLoggedMessageBytes) return {};
  return " [cut: " + std::to_string(fullLength) + " bytes in all]";
}

// The masker sees only the part kept: a password whose value the cut runs
// into is masked up to the end of the part, and one beyond it is not shown.
std::string protocolLogText(std::string_view message) {
  return escapeLogText(stripControlChars(maskPasswords(std::string(loggedPart(message))))) + cutNote(message.size());
}

std::string quotedMessageText(std::string_view kept, size_t fullLength) {
  return escapeLogText(maskPasswords(std::string(loggedPart(kept)))) + cutNote(fullLength);
}

}  // namespace parlo::log
