#include "log/LogEscape.h"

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
  std::string_view part = loggedPart(message);
  std::string masked;
  if (mayHoldPassword(part)) {
    masked = maskPasswords(std::string(part));
    part = masked;
  }
  // In one pass: NUL, tab, CR and LF are left out, the other control
  // characters escaped.
  std::string out;
  out.reserve(part.size() + 16);
  size_t start = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    auto u = static_cast<unsigned char>(part[i]);
    if (u >= 0x20 && u != 0x7f) continue;
    out.append(part.data() + start, i - start);
    start = i + 1;
    if (u != 0 && u != '\t' && u != '\n' && u != '\r') appendLogEscaped(out, part.substr(i, 1));
  }
  out.append(part.data() + start, part.size() - start);
  out.append(cutNote(message.size()));
  return out;
}

std::string quotedMessageText(std::string_view kept, size_t fullLength) {
  return escapeLogText(maskPasswords(std::string(loggedPart(kept)))) + cutNote(fullLength);
}

}  // namespace parlo::log
