/*
 * Finds line and column by counting from the start of the text, so a call costs time in proportion
 * to the offset.
 */
#include "xml/TextPosition.h"

#include <algorithm>

namespace parlo::xml {

TextPosition positionAt(std::string_view text, size_t offset) {
  TextPosition pos;
  offset = std::min(offset, text.size());
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      pos.column = 1;
    } else {
      ++pos.column;
    }
  }
  return pos;
}

std::string describePosition(const std::string& path, std::string_view text, size_t offset) {
  TextPosition pos = positionAt(text, offset);
  return path + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column);
}

}  // namespace parlo::xml
