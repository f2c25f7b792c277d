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

std::string protocolLogText(const std::string& message) {
  return escapeLogText(stripControlChars(maskPasswords(message)));
}

}  // namespace parlo::log
