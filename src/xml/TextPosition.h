#pragma once
// Line and column of a byte offset in a text, for messages that point a
// person at the place in a file.
#include <cstddef>
#include <string>
#include <string_view>

namespace parlo::xml {

struct TextPosition {
  size_t line = 1;    // 1-based
  size_t column = 1;  // 1-based, counted in bytes
};

// The position of byte `offset` of `text` (an offset past the end gives the
// position just after the last byte). Lines end at LF; a CR before it belongs
// to the line.
TextPosition positionAt(std::string_view text, size_t offset);

// "{path}:{line}:{column}" for byte `offset` of `text`.
std::string describePosition(const std::string& path, std::string_view text, size_t offset);

}  // namespace parlo::xml
