#include "xml/XmlEscape.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace parlo::xml {

namespace {
// What becomes of each byte: kept (0), replaced everywhere (kAlways), or
// replaced in attribute values only (kInAttributes: TAB, LF, CR).
constexpr uint8_t kAlways = 1, kInAttributes = 2;
constexpr std::array<uint8_t, 256> kReplaced = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned char c : {'&', '<', '>', '"'}) table[c] = kAlways;
  for (unsigned char c : {'\t', '\n', '\r'}) table[c] = kInAttributes;
  return table;
}();

std::string_view replacement(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    default: return "&#13;";
  }
}

// How many bytes from the start of `value` go as they are.
size_t keptPrefix(std::string_view value, uint8_t replaced) {
  size_t i = 0;
  while (i < value.size() && (kReplaced[static_cast<unsigned char>(value[i])] & replaced) == 0) ++i;
  return i;
}

constexpr uint8_t kInAttributeValues = kAlways | kInAttributes;

// `start` bytes of `value` are known to go as they are.
void appendReplaced(std::string& out, std::string_view value, bool blanksAsReferences, size_t start = 0) {
  const uint8_t replaced = blanksAsReferences ? kInAttributeValues : kAlways;
  for (size_t i = start; i < value.size(); ++i) {
    if ((kReplaced[static_cast<unsigned char>(value[i])] & replaced) == 0) continue;
    out.append(value.data() + start, i - start).append(replacement(value[i]));
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}
}  // namespace

void appendEscaped(std::string& out, std::string_view value) { appendReplaced(out, value, false); }
void appendAttributeEscaped(std::string& out, std::string_view value) { appendReplaced(out, value, true); }

size_t escapedSize(std::string_view value) {
  size_t size = value.size();
  for (char c : value)
    if (kReplaced[static_cast<unsigned char>(c)] & kAlways) size += replacement(c).size() - 1;
  return size;
}

namespace {
// Writes ` name="value"` at `at`, the value taken as it is; returns the end.
char* writeAttribute(char* at, std::string_view name, std::string_view value) {
  *at++ = ' ';
  at = std::copy(name.begin(), name.end(), at);
  *at++ = '=';
  *at++ = '"';
  at = std::copy(value.begin(), value.end(), at);
  *at++ = '"';
  return at;
}

constexpr size_t kAttributeMarks = 4;  // the blank, '=' and the quotes
}  // namespace

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  const size_t kept = keptPrefix(value, kInAttributeValues);
  if (kept == value.size()) {
    // Nothing to replace, as in most values (names, numbers, ids): written
    // in one step.
    const size_t at = out.size();
    out.resize(at + name.size() + value.size() + kAttributeMarks);
    writeAttribute(out.data() + at, name, value);
    return;
  }
  out += ' ';
  out += name;
  out += "=\"";
  out.append(value.data(), kept);
  appendReplaced(out, value, true, kept);
  out += '"';
}

void appendStartTag(std::string& out, std::string_view start, std::span<const TagPart> parts) {
  size_t size = start.size();
  for (const TagPart& part : parts) {
    if (part.name.empty()) {
      size += part.value.size();
    } else if (keptPrefix(part.value, kInAttributeValues) == part.value.size()) {
      size += part.name.size() + part.value.size() + kAttributeMarks;
    } else {  // a value to escape: part by part
      out.append(start);
      for (const TagPart& p : parts)
        if (p.name.empty())
          out.append(p.value);
        else
          appendAttribute(out, p.name, p.value);
      return;
    }
  }
  const size_t at = out.size();
  out.resize(at + size);
  char* w = std::copy(start.begin(), start.end(), out.data() + at);
  for (const TagPart& part : parts)
    w = part.name.empty() ? std::copy(part.value.begin(), part.value.end(), w) : writeAttribute(w, part.name, part.value);
}

}  // namespace parlo::xml
