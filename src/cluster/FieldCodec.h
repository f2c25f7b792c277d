#pragma once
// The fields of what the nodes keep in the store and tell each other: each
// written as "{length}:{bytes}", so that any byte may be in it; the store's
// scripts read and write the same form.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace parlo::cluster {

inline void appendField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads a field written by appendField off the front of `rest`; false (and
// `rest` unchanged) when it holds none.
inline bool takeField(std::string_view& rest, std::string_view& field) {
  size_t length = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
  if (error != std::errc() || end == rest.data() + rest.size() || *end != ':') return false;
  size_t start = static_cast<size_t>(end - rest.data()) + 1;
  if (rest.size() - start < length) return false;
  field = rest.substr(start, length);
  rest.remove_prefix(start + length);
  return true;
}

// The whole of `text` as a decimal number.
inline bool readNumber(std::string_view text, int64_t& number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace parlo::cluster
