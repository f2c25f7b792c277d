#pragma once
// Messages nested as deep as a hostile client likes.
#include <cstddef>
#include <string>

namespace parlo::test {

// `inner` inside `depth` levels of <a>...</a>.
inline std::string nested(size_t depth, const std::string& inner) {
  std::string text;
  text.reserve(depth * 7 + inner.size());
  for (size_t i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (size_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

}  // namespace parlo::test
