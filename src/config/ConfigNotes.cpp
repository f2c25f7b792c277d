/*
 * Collects what was found wrong or doubtful in one configuration file and ties each finding to a
 * place in its text. readNotedFile loads and parses the file, and its failures become error notes.
 * The two offset functions turn pugixml nodes and attribute names into byte offsets of that same
 * text, which line() later resolves to a line and column. The offsets therefore hold only as long
 * as the text stays as it was parsed.
 */
#include "config/ConfigNotes.h"

#include <algorithm>

#include "xml/MessageParser.h"
#include "xml/TextPosition.h"

namespace parlo::config {

bool FileNotes::hasErrors() const { return count(NoteLevel::Error) > 0; }

void FileNotes::sortByPlace() {
  // Stable, so notes at the same offset keep the order in which they were added.
  std::stable_sort(notes.begin(), notes.end(), [](const ConfigNote& a, const ConfigNote& b) { return a.offset < b.offset; });
}

size_t FileNotes::count(NoteLevel level) const {
  return static_cast<size_t>(std::count_if(notes.begin(), notes.end(), [&](const ConfigNote& n) { return n.level == level; }));
}

std::string FileNotes::line(const ConfigNote& note) const {
  std::string place = note.offset < 0 ? path : xml::describePosition(path, text, static_cast<size_t>(note.offset));
  return place + (note.level == NoteLevel::Error ? ": error: " : ": warning: ") + note.text;
}

ptrdiff_t elementOffset(pugi::xml_node element) {
  // pugixml gives the offset of the element's name.
  ptrdiff_t at = element.offset_debug();
  // The "<" stands one byte before the name. Zero and the -1 of an unknown offset pass unchanged,
  // so -1 still means the whole file.
  return at > 0 ? at - 1 : at;
}

// Walks the raw text of the start tag, since pugixml gives no offset for attributes. In <a b="1"
// c='2'> with elementAt 0, the walk for c skips the name a, then b and its quoted value up to 8,
// and returns 9.
ptrdiff_t attributeOffset(std::string_view text, ptrdiff_t elementAt, std::string_view name) {
  if (elementAt < 0 || static_cast<size_t>(elementAt) >= text.size()) return elementAt;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = static_cast<size_t>(elementAt) + 1;
  auto nameEnd = [&] {
    while (i < text.size() && !isBlank(text[i]) && text[i] != '=' && text[i] != '/' && text[i] != '>') ++i;
  };
  nameEnd();  // the element's name
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i >= text.size() || text[i] == '/' || text[i] == '>') break;
    size_t start = i;
    nameEnd();
    if (text.substr(start, i - start) == name) return static_cast<ptrdiff_t>(start);
    while (i < text.size() && (isBlank(text[i]) || text[i] == '=')) ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      size_t close = text.find(text[i], i + 1);
      if (close == std::string_view::npos) break;
      // Jumping past the closing quote keeps a "/", ">" or "=" inside a value from being taken for
      // markup.
      i = close + 1;
    } else if (start == i) {
      break;  // not a tag this walk understands
    }
  }
  return elementAt;
}

bool readNotedFile(FileNotes& notes, pugi::xml_document& doc) {
  std::string error;
  // The min keeps substr from throwing when the message is shorter than the path and its
  // separator.
  if (!xml::readWholeFile(notes.path, notes.text, error)) {
    // "{path}: {reason}": the note carries the reason alone.
    notes.fail(-1, error.substr(std::min(error.size(), notes.path.size() + 2)));
    return false;
  }
  pugi::xml_parse_result r = doc.load_buffer(notes.text.data(), notes.text.size(), xml::kParseOptions);
  if (!r) {
    notes.fail(std::max<ptrdiff_t>(r.offset, 0), std::string("not well-formed: ") + r.description());
    return false;
  }
  if (!doc.document_element()) {
    notes.fail(-1, "no document element");
    return false;
  }
  return true;
}

}  // namespace parlo::config
