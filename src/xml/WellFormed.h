#pragma once
// The demands of well-formed XML that the parser itself lets pass, checked on
// every received message, and the limit on nesting.
// Bytes above 127 are never judged: older clients send single-byte text, and
// names and text may hold such bytes freely.
#include <pugixml.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace parlo::xml {

// Before parsing: the text holds no character XML forbids, neither as it is
// nor as a reference. Raw, anywhere in the text: no C0 control besides TAB,
// LF and CR, and not U+FFFE or U+FFFF in their UTF-8 form (other bytes above
// 127 are not judged). Every numeric character reference ("&#n;", "&#xh;")
// names a character XML allows (not NUL and the other C0 controls besides
// TAB, LF and CR, not a surrogate, not U+FFFE/U+FFFF, nothing beyond
// U+10FFFF); references inside CDATA sections, comments and processing
// instructions are plain text and pass. False with a description when the
// text holds such a character.
bool checkCharacters(std::string_view text, std::string& error);

// After parsing: no element nested deeper than `maxDepth` levels below the
// document (0: no limit), no attribute twice on one element, and element and
// attribute names made only of the ASCII characters XML allows there.
// Iterative, so the depth of the tree costs no stack.
bool checkTree(const pugi::xml_document& doc, size_t maxDepth, std::string& error);

// Whether `name` is a name as far as its ASCII characters go: it starts with
// a letter, "_", ":" or a byte above 127, and goes on with those, digits, "-"
// and ".".
bool isXmlName(std::string_view name);

}  // namespace parlo::xml
