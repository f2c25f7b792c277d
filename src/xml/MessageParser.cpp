/*
 * Turns text from memory or a file into a pugixml document, reporting failure as false with a
 * description. The parse functions share check, which also demands a root element. parseFile keeps
 * the file's text until the error position is worked out, since the parser gives only an offset.
 */
#include "xml/MessageParser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "xml/TextPosition.h"

namespace parlo::xml {

namespace {
bool check(const pugi::xml_parse_result& r, pugi::xml_document& doc, std::string& error) {
  if (!r) {
    error = std::string(r.description()) + " at offset " + std::to_string(r.offset);
    return false;
  }
  if (!doc.document_element()) {
    error = "No document element";
    return false;
  }
  return true;
}
}  // namespace

bool parseDocument(pugi::xml_document& doc, const std::string& text, std::string& error) {
  return check(doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8), doc, error);
}

bool parseDocumentInPlace(pugi::xml_document& doc, std::string& text, std::string& error) {
  return check(doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8), doc, error);
}

bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Cleared only after the file has opened: a failed open leaves the caller's text as it was, a
  // failed read leaves the part read so far.
  text.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  if (std::ferror(file.get())) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool parseFile(pugi::xml_document& doc, const std::string& path, std::string& error) {
  std::string text;
  if (!readWholeFile(path, text, error)) return false;
  // No encoding is named, so pugixml detects it; the functions for messages fix UTF-8.
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), kParseOptions);
  if (!r) {
    // A negative offset would turn into a huge size_t and point at the end of the file.
    error = describePosition(path, text, static_cast<size_t>(std::max<ptrdiff_t>(r.offset, 0))) + ": " +
            r.description();
    return false;
  }
  return check(r, doc, error);
}

}  // namespace parlo::xml
