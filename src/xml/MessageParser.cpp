#include "xml/MessageParser.h"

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

bool parseFile(pugi::xml_document& doc, const std::string& path, std::string& error) {
  return check(doc.load_file(path.c_str(), kParseOptions), doc, error);
}

}  // namespace parlo::xml
