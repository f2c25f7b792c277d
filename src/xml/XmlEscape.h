#pragma once
// Escaping of values inserted into composed messages: & < > " become
// &amp; &lt; &gt; &quot;; everything else goes as it is. Attribute values
// also get TAB, LF and CR written as references; every attribute the server
// writes, in the messages it composes and in the data elements it passes on,
// goes through appendAttribute.
#include <cstddef>
#include <string>
#include <string_view>

namespace parlo::xml {

void appendEscaped(std::string& out, std::string_view value);
// For an attribute value: as above, and TAB, LF and CR as character
// references, which a reader keeps (written as they are, a reader turns them
// into blanks, and a raw line break lets a value break a client's line-based
// reading of the message).
void appendAttributeEscaped(std::string& out, std::string_view value);
// ` name="value"`, the value escaped as above: the one writer of attributes.
void appendAttribute(std::string& out, std::string_view name, std::string_view value);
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
