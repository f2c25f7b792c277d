#include "xml/CompactWriter.h"

#include <string>
#include <string_view>

#include "xml/XmlEscape.h"

namespace parlo::xml {

namespace {
void appendStartTag(std::string& out, pugi::xml_node element) {
  out += '<';
  out += element.name();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    appendAttribute(out, a.name(), a.value());
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// Text of white space alone can only have come from character references:
// the parser drops blanks between elements. Written raw it would vanish
// when the message is read again, so each character is written as a reference.
void appendBlankAsReferences(std::string& out, std::string_view text) {
  for (char c : text) out += "&#" + std::to_string(static_cast<int>(c)) + ";";
}

void appendLeaf(std::string& out, pugi::xml_node node) {
  switch (node.type()) {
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
  if (root.type() != pugi::node_element) {
    appendLeaf(out, root);
    return;
  }
  pugi::xml_node node = root;
  for (;;) {
    if (node.type() == pugi::node_element) {
      appendStartTag(out, node);
      if (pugi::xml_node child = node.first_child()) {
        out += '>';
        node = child;
        continue;
      }
      out += "/>";
    } else {
      appendLeaf(out, node);
    }
    // Climb until a next sibling exists, closing the elements left.
    for (;;) {
      if (node == root) return;
      if (pugi::xml_node next = node.next_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      out += "</";
      out += node.name();
      out += '>';
    }
  }
}

}  // namespace parlo::xml
