#include "xml/XmlEscape.h"

namespace parlo::xml {

void appendEscaped(std::string& out, std::string_view value) {
  out.reserve(out.size() + value.size());
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char* replacement = nullptr;
    switch (value[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      default: continue;
    }
    out.append(value.substr(start, i - start));
    out.append(replacement);
    start = i + 1;
  }
  out.append(value.substr(start));
}

}  // namespace parlo::xml
