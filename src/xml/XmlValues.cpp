/*
 * Reads typed values and text from parsed elements. toBool and toInt take true and false in any
 * letter case as well as decimal numbers, and return nothing for other text. attrBool and attrInt
 * build on them: an absent attribute gives false or 0, an unreadable one throws ConversionError.
 */
#include "xml/XmlValues.h"

#include <charconv>

#include "core/FramedList.h"

namespace parlo::xml {

namespace {
bool isAllBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

std::optional<int64_t> toDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t pos = 0;
  // from_chars accepts a minus but no plus, so a leading plus is stepped over.
  if (text[0] == '+') pos = 1;
  int64_t v = 0;
  auto r = std::from_chars(text.data() + pos, text.data() + text.size(), v);
  // The number must reach the end of the text: "12a" and "12 " are refused, as is one beyond 64
  // bits.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  // With the plus skipped, "+-5" would otherwise pass as -5.
  if (pos == 1 && !text.empty() && text.size() > 1 && text[1] == '-') return std::nullopt;
  return v;
}
}  // namespace

std::optional<bool> toBool(std::string_view text) {
  if (equalsIgnoreAsciiCase(text, "true")) return true;
  if (equalsIgnoreAsciiCase(text, "false")) return false;
  auto n = toDecimal(text);
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<int32_t> toInt(std::string_view text) {
  if (equalsIgnoreAsciiCase(text, "true")) return 1;
  if (equalsIgnoreAsciiCase(text, "false")) return 0;
  auto n = toDecimal(text);
  // 2147483648 fits the 64-bit value but is refused here instead of being cut to 32 bits.
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*n);
}

std::string attrText(pugi::xml_node element, const char* name) { return element.attribute(name).value(); }

bool attrBool(pugi::xml_node element, const char* name) {
  pugi::xml_attribute a = element.attribute(name);
  if (!a) return false;
  auto v = toBool(a.value());
  if (!v) throw ConversionError("'" + std::string(a.value()) + "' is not a valid boolean value");
  return *v;
}

int32_t attrInt(pugi::xml_node element, const char* name) {
  pugi::xml_attribute a = element.attribute(name);
  // Only a missing attribute gives 0; one that is present but empty fails to convert and throws.
  if (!a) return 0;
  auto v = toInt(a.value());
  if (!v) throw ConversionError("'" + std::string(a.value()) + "' is not a valid integer value");
  return *v;
}

// The text of an element is the blank-joined sequence of its non-empty text
// pieces in document order (a child element's own joined text adds nothing
// else), so a walk over the subtree gives it without recursion: no nesting a
// sender chooses can exhaust the stack.
std::string elementText(pugi::xml_node element) {
  std::string out;
  bool first = true;
  // Puts the blank before each piece but the first: "a", a child holding "c", then "d" give "a c
  // d".
  auto add = [&](const char* piece) {
    if (!*piece) return;
    if (!first) out += ' ';
    out += piece;
    first = false;
  };
  pugi::xml_node node = element.first_child();
  while (node) {
    switch (node.type()) {
      case pugi::node_pcdata:
        if (!isAllBlank(node.value())) add(node.value());
        break;
      // Unlike plain text, a CDATA section of blanks alone is kept.
      case pugi::node_cdata: add(node.value()); break;
      case pugi::node_element:
        if (node.first_child()) {
          node = node.first_child();
          continue;
        }
        break;
      default: break;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    // Back at the starting element the subtree is done; going on would take in its siblings.
    if (node == element) break;
    node = node.next_sibling();
  }
  return out;
}

}  // namespace parlo::xml
