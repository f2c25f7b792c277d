#pragma once
// Escaping of values inserted into composed messages: & < > " become
// &amp; &lt; &gt; &quot;; everything else goes as it is. Attribute values
// also get TAB, LF and CR written as references; every attribute the server
// writes, in the messages it composes and in the data elements it passes on,
// goes through appendAttribute or appendStartTag.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace parlo::xml {

void appendEscaped(std::string& out, std::string_view value);
// For an attribute value: as above, and TAB, LF and CR as character
// references, which a reader keeps (written as they are, a reader turns them
// into blanks, and a raw line break lets a value break a client's line-based
// reading of the message).
void appendAttributeEscaped(std::string& out, std::string_view value);
// ` name="value"`, the value escaped as above: with appendStartTag, the one
// writer of attributes.
void appendAttribute(std::string& out, std::string_view name, std::string_view value);
// One part of a start tag: an attribute, ` name="value"` with the value
// escaped as above, or, without a name, attributes written out before, as they are.
struct TagPart {
  std::string_view name;
  std::string_view value;
};
// `start` ("<" and the element's name) and the parts in order. When no value
// needs escaping, as in most messages, `out` grows once for the whole tag.
void appendStartTag(std::string& out, std::string_view start, std::span<const TagPart> parts);
// The length of `value` written by appendEscaped.
size_t escapedSize(std::string_view value);
// The length of "<name>value</name>", the value written by appendEscaped.
inline size_t elementSize(std::string_view name, std::string_view value) {
  return 2 * name.size() + 5 + escapedSize(value);
}
inline std::string escape(std::string_view value) {
  std::string out;
  appendEscaped(out, value);
  return out;
}

}  // namespace parlo::xml
