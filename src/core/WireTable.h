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

// The rows of a code list written once as LIST(X) with X(name, value), in a
// scope where `WireCode` names the list's enum:
//   constexpr WireEntry<WireCode> kTexts[] = {LIST(PARLO_WIRE_ENTRY)};
//   constexpr WireCode kCodes[] = {LIST(PARLO_WIRE_CODE)};
// The text is the value as written: "#value" spells -27 as "-27".
#define PARLO_WIRE_ENTRY(name, value) ::parlo::WireEntry<WireCode>{WireCode::name, #value},
#define PARLO_WIRE_CODE(name, value) WireCode::name,
