#pragma once
// Writes a parsed node back as compact XML: attributes in the order received,
// empty elements in the short form, text escaped, CDATA and comments in their
// XML form, no added white space.
#include <pugixml.hpp>
#include <string>

namespace parlo::xml {

void appendCompact(std::string& out, pugi::xml_node node);
inline std::string compact(pugi::xml_node node) {
  std::string out;
  appendCompact(out, node);
  return out;
}

}  // namespace parlo::xml
