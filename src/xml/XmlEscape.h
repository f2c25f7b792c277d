#pragma once
// Escaping of values inserted into composed messages: & < > " become
// &amp; &lt; &gt; &quot;; everything else goes as it is.
#include <string>
#include <string_view>

namespace parlo::xml {

void appendEscaped(std::string& out, std::string_view value);
// For an attribute value written back from a parsed message: as above, and
// TAB, LF and CR as character references, which a reader keeps (written as
// they are, a reader turns them into blanks).
void appendAttributeEscaped(std::string& out, std::string_view value);
inline std::string escape(std::string_view value) {
  std::string out;
  appendEscaped(out, value);
  return out;
}

}  // namespace parlo::xml
