#pragma once
// Reading typed values from attributes and element text, with the conversion
// rules of the server's XML files and messages.
#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace parlo::xml {

// A value that cannot be converted to the wanted type. When it comes from an
// attribute, `offset` is the byte offset of the attribute's element in the
// parsed text (-1 when unknown), so that a reader of a file can say where.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& what, ptrdiff_t elementOffset = -1)
      : std::runtime_error(what), offset(elementOffset) {}
  ptrdiff_t offset;
};

// "true"/"false" in any letter case, or a decimal number (0 false, else true).
std::optional<bool> toBool(std::string_view text);
// A signed 32-bit decimal number, or "true" (1) / "false" (0) in any case.
std::optional<int32_t> toInt(std::string_view text);

// Attribute readers: absent gives the default; a value that does not convert
// throws ConversionError.
std::string attrText(pugi::xml_node element, const char* name);
bool attrBool(pugi::xml_node element, const char* name);
int32_t attrInt(pugi::xml_node element, const char* name);

// Element text: the texts of its text, CDATA and child-element nodes (a child
// element taken the same way) joined by one blank; comments skipped; text that
// is only white space ignored.
std::string elementText(pugi::xml_node element);

}  // namespace parlo::xml
