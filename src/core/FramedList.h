/*
 * Tests membership in framed lists and folds letter case for ASCII only, independent of the
 * locale.
 */
#pragma once
// "#"-framed name lists: "#" + name + "#" + name + "#"...; the empty list is "#".
#include <string>
#include <string_view>

namespace parlo {

// Framing the name on both sides restricts the match to whole entries: "#chat#news#" contains
// "chat" but not "cha".
inline bool inFramedList(std::string_view list, std::string_view name) {
  std::string needle;
  needle.reserve(name.size() + 2);
  needle += '#';
  needle += name;
  needle += '#';
  return list.find(needle) != std::string_view::npos;
}

// Bytes outside a-z, including those of UTF-8 sequences, pass through unchanged.
inline std::string toUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

inline bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace parlo
