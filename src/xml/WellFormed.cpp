#include "xml/WellFormed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "xml/MessageParser.h"

namespace parlo::xml {

namespace {
bool isAllowedCharacter(uint32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return true;
  if (c < 0x20) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  // Also refuses 0x110000, the value at which checkReferences caps larger numbers.
  return c <= 0x10FFFF;
}

// The -1 for a character that is no digit in the given base is what ends the digit loop in
// checkReferences.
int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where text that holds no references ends when it starts at `pos`: the end of
// a CDATA section, comment or processing instruction, or pos itself.
size_t skipLiteral(std::string_view text, size_t pos) {
  struct Section {
    std::string_view open, close;
  };
  static constexpr Section kSections[] = {{"<![CDATA[", "]]>"}, {"<!--", "-->"}, {"<?", "?>"}};
  for (const Section& s : kSections) {
    // substr clips at the end of the text, so an opening cut short there does not match.
    if (text.substr(pos, s.open.size()) != s.open) continue;
    size_t end = text.find(s.close, pos + s.open.size());
    // An unclosed section runs to the end of the text, so nothing after its opening is taken for a
    // reference.
    return end == std::string_view::npos ? text.size() : end + s.close.size();
  }
  return pos;
}

// No attribute named twice on the element: names compared pairwise up to
// sixteen attributes, in a set beyond.
bool hasRepeatedAttribute(pugi::xml_node element) {
  constexpr size_t kPairwiseUpTo = 16;
  const char* names[kPairwiseUpTo];
  size_t count = 0;
  std::unordered_set<std::string_view> seen;  // past kPairwiseUpTo only
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (count < kPairwiseUpTo) {
      for (size_t i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return true;
      names[count++] = name;
      continue;
    }
    if (seen.empty()) seen.insert(names, names + count);
    if (!seen.insert(name).second) return true;
  }
  return false;
}
}  // namespace

namespace {
// The mask keeps the low four bits, so a caller may pass a whole byte to get its second digit:
// 0x1f gives "f".
char hexDigit(unsigned v) { return "0123456789abcdef"[v & 0xf]; }

// What one pass over the raw text (which the compiler vectorises) tells.
struct RawMarks {
  bool suspect = false;   // a byte below 0x20 or 0xEF: a forbidden character may be there
  size_t lessThans = 0;   // '<': as many as elements at least
  size_t equalSigns = 0;  // '=': as many as attributes at least
};

// In blocks whose counts fit a byte, so that the loop works on bytes only.
RawMarks scanRaw(std::string_view text) {
  constexpr size_t kBlock = 255;
  RawMarks marks;
  for (size_t start = 0; start < text.size(); start += kBlock) {
    const std::string_view block = text.substr(start, kBlock);
    unsigned char suspect = 0, lessThans = 0, equalSigns = 0;
    for (char ch : block) {
      auto c = static_cast<unsigned char>(ch);
      suspect |= static_cast<unsigned char>((c < 0x20) | (c == 0xEF));
      lessThans = static_cast<unsigned char>(lessThans + (c == '<'));
      equalSigns = static_cast<unsigned char>(equalSigns + (c == '='));
    }
    marks.suspect = marks.suspect || suspect != 0;
    marks.lessThans += lessThans;
    marks.equalSigns += equalSigns;
  }
  return marks;
}

// The forbidden characters written as they are; XML forbids them everywhere,
// CDATA sections and comments included. Most messages hold neither a byte
// below 0x20 nor 0xEF: `marks` then settles it.
bool checkRawCharacters(std::string_view text, const RawMarks& marks, std::string& error) {
  if (!marks.suspect) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      error = std::string("Control character 0x") + hexDigit(c >> 4) + hexDigit(c) + " at byte " + std::to_string(i);
      return false;
    }
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      error = std::string("Character U+FFF") + (text[i + 2] == '\xBE' ? "E" : "F") + " at byte " + std::to_string(i);
      return false;
    }
  }
  return true;
}

bool checkReferences(std::string_view text, std::string& error) {
  if (text.find("&#") == std::string_view::npos) return true;  // no character reference at all
  size_t i = 0;
  bool inTag = false;  // within a tag, where "<![CDATA[" and the like open nothing
  char quote = 0;      // within an attribute value of that tag: its quote
  while (i < text.size()) {
    const char c = text[i];
    if (inTag) {
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        inTag = false;
      }
    } else if (c == '<') {
      size_t after = skipLiteral(text, i);
      inTag = after == i;
      i = after > i ? after : i + 1;
      continue;
    }
    if (c != '&' || i + 1 >= text.size() || text[i + 1] != '#') {
      ++i;
      continue;
    }
    size_t start = i;
    i += 2;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (int d; i < text.size() && (d = digitValue(text[i], hex)) >= 0; ++i, ++digits)
      value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x110000);
    // Not a reference at all (no digits or no ';'): the parser keeps it as text.
    if (digits == 0 || i >= text.size() || text[i] != ';') continue;
    if (!isAllowedCharacter(static_cast<uint32_t>(value))) {
      error = "Character reference " + std::string(text.substr(start, i + 1 - start)) +
              " names a character XML does not allow";
      return false;
    }
    ++i;
  }
  return true;
}

// checkCharacters with the raw text's marks taken.
bool checkCharacters(std::string_view text, const RawMarks& marks, std::string& error) {
  return checkRawCharacters(text, marks, error) && checkReferences(text, error);
}
}  // namespace

bool checkCharacters(std::string_view text, std::string& error) { return checkCharacters(text, scanRaw(text), error); }

bool parseWellFormed(pugi::xml_document& doc, std::string& text, size_t maxDepth, std::string& error) {
  const RawMarks marks = scanRaw(text);
  if (!checkCharacters(text, marks, error) || !parseDocumentInPlace(doc, text, error)) return false;
  const bool shallowEnough = maxDepth == 0 || marks.lessThans <= maxDepth;
  return (shallowEnough && marks.equalSigns < 2) || checkTree(doc, maxDepth, error);
}

bool checkTree(const pugi::xml_document& doc, size_t maxDepth, std::string& error) {
  pugi::xml_node node = doc.first_child();
  size_t depth = 1;
  while (node) {
    if (node.type() == pugi::node_element) {
      if (maxDepth > 0 && depth > maxDepth) {
        error = "Elements nested deeper than " + std::to_string(maxDepth) + " levels";
        return false;
      }
      if (hasRepeatedAttribute(node)) {
        error = "Duplicate attribute on element";
        return false;
      }
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        ++depth;
        continue;
      }
    }
    // The next node after this one's subtree: its sibling, or the sibling of
    // the nearest ancestor that has one.
    pugi::xml_node next = node.next_sibling();
    while (!next) {
      node = node.parent();
      if (node == doc) return true;
      --depth;
      next = node.next_sibling();
    }
    node = next;
  }
  return true;
}

}  // namespace parlo::xml
