#pragma once
// A table of codes and their wire texts, for the code lists that are written
// once as a macro (core/ErrorCodes.h, http/StatusCodes.h): looking a code's
// text up and a text's code.
#include <cstddef>
#include <optional>
#include <string_view>

namespace parlo {

template <class Code>
struct WireEntry {
  Code code;
  std::string_view text;
};

// The text of `code`; empty when the table has no such code.
template <class Code, size_t N>
constexpr std::string_view wireTextIn(const WireEntry<Code> (&table)[N], Code code) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.text;
  return {};
}

// The code whose text is exactly `text`, or none.
template <class Code, size_t N>
constexpr std::optional<Code> codeIn(const WireEntry<Code> (&table)[N], std::string_view text) {
  for (const auto& entry : table)
    if (entry.text == text) return entry.code;
  return std::nullopt;
}

}  // namespace parlo
