/*
 * Escapes text by copying unchanged stretches whole and putting references in place of special
 * characters. Element text and attribute values share one routine and differ only in the treatment
 * of TAB, LF and CR. escapedSize repeats the replacement lengths of appendEscaped, so the two must
 * change together.
 */
#include "xml/XmlEscape.h"

namespace parlo::xml {

namespace {
void appendReplaced(std::string& out, std::string_view value, bool blanksAsReferences) {
  out.reserve(out.size() + value.size());
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char* replacement = nullptr;
    switch (value[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      case '\t': replacement = blanksAsReferences ? "&#9;" : nullptr; break;
      case '\n': replacement = blanksAsReferences ? "&#10;" : nullptr; break;
      case '\r': replacement = blanksAsReferences ? "&#13;" : nullptr; break;
      default: continue;
    }
    // A TAB, LF or CR in element text gets here without a replacement and stays in the current
    // stretch.
    if (!replacement) continue;
    out.append(value.substr(start, i - start));
    out.append(replacement);
    // For "a<b" the "a" went out at i = 1; start becomes 2 and the final append writes "b".
    start = i + 1;
  }
  out.append(value.substr(start));
}
}  // namespace

void appendEscaped(std::string& out, std::string_view value) { appendReplaced(out, value, false); }
void appendAttributeEscaped(std::string& out, std::string_view value) { appendReplaced(out, value, true); }

size_t escapedSize(std::string_view value) {
  // Each character is counted once already, so only the growth is added: "&" goes from 1 to 5,
  // which adds 4.
  size_t size = value.size();
  for (char c : value) {
    switch (c) {
      case '&': size += 4; break;  // &amp;
      case '<':
      case '>': size += 3; break;  // &lt; &gt;
      case '"': size += 5; break;  // &quot;
      default: break;
    }
  }
  return size;
}

// Only the value is escaped; the name must already be a valid one.
void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  appendAttributeEscaped(out, value);
  out += '"';
}

}  // namespace parlo::xml
