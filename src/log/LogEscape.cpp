#include "log/LogEscape.h"

#include <cstdint>
#include <cstring>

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

size_t findControlByte(std::string_view text, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  size_t i = from;
  // A word with a byte below 0x20 (or, xor-ed with DEL, a zero byte) keeps
  // the high bit of that byte after the subtraction; bytes above 0x7F never do.
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const uint64_t del = word ^ (kOnes * 0x7f);
    if ((((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kHighs) break;
  }
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) return i;
  }
  return std::string_view::npos;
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
  for (size_t i = findControlByte(part); i != std::string_view::npos; i = findControlByte(part, start)) {
    out.append(part.data() + start, i - start);
    start = i + 1;
    const char c = part[i];
    if (c != '\0' && c != '\t' && c != '\n' && c != '\r') appendLogEscaped(out, part.substr(i, 1));
  }
  out.append(part.data() + start, part.size() - start);
  out.append(cutNote(message.size()));
  return out;
}

std::string quotedMessageText(std::string_view kept, size_t fullLength) {
  return escapeLogText(maskPasswords(std::string(loggedPart(kept)))) + cutNote(fullLength);
}

}  // namespace parlo::log
