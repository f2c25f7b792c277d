#pragma once
// Parsing of protocol messages and configuration files into documents.
#include <pugixml.hpp>
#include <string>

namespace parlo::xml {

// Options for messages and files: white-space-only text between elements is
// dropped, other text keeps its blanks; CDATA and comments are kept; line
// ends stay as they are.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments | pugi::parse_wconv_attribute;

// Parses `text`; on failure returns false with the parser's description.
bool parseDocument(pugi::xml_document& doc, const std::string& text, std::string& error);
// The same, parsing inside `text` itself (no copy); the document then points
// into it, so `text` must outlive the document and is changed.
bool parseDocumentInPlace(pugi::xml_document& doc, std::string& text, std::string& error);
// Reads and parses a file. The error names the file and, for a text that is
// not well-formed, the line and column: "{path}:{line}:{column}: {what}"; for a
// file that cannot be read, why: "{path}: {reason}".
bool parseFile(pugi::xml_document& doc, const std::string& path, std::string& error);
// Reads a whole file into `text`; on failure false and "{path}: {reason}".
bool readWholeFile(const std::string& path, std::string& text, std::string& error);

}  // namespace parlo::xml
