#include "xml/CompactWriter.h"

#include <string>
#include <string_view>

#include "xml/XmlEscape.h"

namespace parlo::xml {

namespace {
void appendElementStart(std::string& out, pugi::xml_node element) {
  out += '<';
  out += element.name();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    appendAttribute(out, a.name(), a.value());
}

// Most texts answer at their first byte.
bool isBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// Text of white space alone can only have come from character references:
// the parser drops blanks between elements. Written raw it would vanish
// when the message is read again, so each character is written as a reference.
void appendBlankAsReferences(std::string& out, std::string_view text) {
  for (char c : text) out += "&#" + std::to_string(static_cast<int>(c)) + ";";
}

void appendLeaf(std::string& out, pugi::xml_node node, pugi::xml_node_type type) {
  switch (type) {
    case pugi::node_pcdata: {
      std::string_view text = node.value();
      if (isBlank(text))
        appendBlankAsReferences(out, text);
      else
        appendEscaped(out, text);
      break;
    }
    case pugi::node_cdata:
      out += "<![CDATA[";
      out += node.value();
      out += "]]>";
      break;
    case pugi::node_comment:
      out += "<!--";
      out += node.value();
      out += "-->";
      break;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      if (*node.value()) {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      break;
    default: break;
  }
}
}  // namespace

// Iterative walk: a deeply nested message cannot exhaust a small thread stack.
void appendCompact(std::string& out, pugi::xml_node root) {
  pugi::xml_node node = root;
  size_t depth = 0;  // of `node` below the root
  for (;;) {
    if (const pugi::xml_node_type type = node.type(); type == pugi::node_element) {
      appendElementStart(out, node);
      if (pugi::xml_node child = node.first_child()) {
        out += '>';
        node = child;
        ++depth;
        continue;
      }
      out += "/>";
    } else {
      appendLeaf(out, node, type);
    }
    // Climb until a next sibling exists, closing the elements left.
    for (;;) {
      if (depth == 0) return;
      if (pugi::xml_node next = node.next_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      --depth;
      out += "</";
      out += node.name();
      out += '>';
    }
  }
}

}  // namespace parlo::xml
