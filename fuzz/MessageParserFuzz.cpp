// The message parser, the well-formedness checks and the compact writer: a
// message the server accepts, written compactly and parsed again, is accepted
// and gives the same tree (the same compact text), and reading its text never
// fails; skipping the tree's walk where the text allows changes no answer.
// Processing instructions are not kept by the parser, so text on both sides
// of one is two text nodes that the written form joins into one (and element
// text then lacks the blank between them): from the first written form on,
// the written form and the element text stay the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml/CompactWriter.h"
#include "xml/MessageParser.h"
#include "xml/WellFormed.h"
#include "xml/XmlValues.h"

namespace {
// As a received message is taken, with the default depth limit, and with
// a small one.
bool accept(std::string& text, pugi::xml_document& doc, size_t maxDepth = 1000) {
  std::string error;
  return parlo::xml::parseWellFormed(doc, text, maxDepth, error);
}

// Every check with the tree walked whatever the text: the same answer.
bool acceptWalked(std::string& text, pugi::xml_document& doc, size_t maxDepth) {
  std::string error;
  return parlo::xml::checkCharacters(text, error) && parlo::xml::parseDocumentInPlace(doc, text, error) &&
         parlo::xml::checkTree(doc, maxDepth, error);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string received(reinterpret_cast<const char*>(data), size);
  for (size_t maxDepth : {size_t{3}, size_t{1000}}) {
    std::string taken = received, walked = received;
    pugi::xml_document takenDoc, walkedDoc;
    if (accept(taken, takenDoc, maxDepth) != acceptWalked(walked, walkedDoc, maxDepth)) std::abort();
  }
  std::string text = received;
  pugi::xml_document doc;
  if (!accept(text, doc)) return 0;
  pugi::xml_node root = doc.document_element();
  (void)parlo::xml::elementText(root);
  std::string written = parlo::xml::compact(root);

  std::string again = written;
  pugi::xml_document doc2;
  if (!accept(again, doc2)) std::abort();  // what the server writes, it must read back
  const std::string written2 = parlo::xml::compact(doc2.document_element());
  // Without a processing instruction the first written form is already the
  // fixed point; with one, text it split is joined, and the joined text may
  // be written otherwise (blanks alone go out as references).
  // (The parser keeps no instruction: the received bytes tell.)
  const bool splitText = std::string_view(reinterpret_cast<const char*>(data), size).find("<?") != std::string_view::npos;
  if (!splitText && written2 != written) std::abort();

  std::string third = written2;
  pugi::xml_document doc3;
  if (!accept(third, doc3)) std::abort();
  if (parlo::xml::compact(doc3.document_element()) != written2) std::abort();
  if (parlo::xml::elementText(doc3.document_element()) != parlo::xml::elementText(doc2.document_element()))
    std::abort();
  return 0;
}
