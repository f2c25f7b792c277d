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
// document (0: no limit) and no attribute twice on one element. Iterative, so
// the depth of the tree costs no stack. Names need no check here: the parser
// reads a name only as far as its characters are those XML allows in one
// (as far as ASCII goes: a letter, "_", ":" or a byte above 127 first, then
// also digits, "-" and "."), and refuses the element or attribute otherwise.
bool checkTree(const pugi::xml_document& doc, size_t maxDepth, std::string& error);

// A received message as it is taken: checkCharacters, the parse inside
// `text` (see parseDocumentInPlace), then checkTree. The tree is walked only
// when the text leaves room for what the walk finds: every element starts
// with a '<' and every attribute has its '=', so a text with no more '<'
// than `maxDepth` nests no deeper, and one with fewer than two '=' names no
// attribute twice. False with a description when any step refuses it.
bool parseWellFormed(pugi::xml_document& doc, std::string& text, size_t maxDepth, std::string& error);

}  // namespace parlo::xml
