#pragma once
// What a look at a configuration file found: warnings (the server runs, but
// not as the file seems to ask) and errors (a load stops there, or the file
// is not read at all), each with its place in the file.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace parlo::config {

enum class NoteLevel { Warning, Error };

struct ConfigNote {
  NoteLevel level = NoteLevel::Warning;
  ptrdiff_t offset = -1;  // byte offset in the file's text; -1: the file as a whole
  std::string text;
};

// The notes on one file, with the text their offsets point into.
struct FileNotes {
  std::string path;
  std::string text;  // the file's content (empty when it could not be read)
  std::vector<ConfigNote> notes;

  void warn(ptrdiff_t offset, std::string what) { notes.push_back({NoteLevel::Warning, offset, std::move(what)}); }
  void fail(ptrdiff_t offset, std::string what) { notes.push_back({NoteLevel::Error, offset, std::move(what)}); }
  bool hasErrors() const;
  // Orders the notes by their place in the file (those about the whole file first).
  void sortByPlace();
  size_t count(NoteLevel level) const;
  // "{path}:{line}:{column}: warning: {text}" ("error: " for an error); a
  // note without an offset: "{path}: warning: {text}".
  std::string line(const ConfigNote& note) const;
};

// The offset of `element`'s "<" in the parsed text.
ptrdiff_t elementOffset(pugi::xml_node element);
// The offset of the attribute `name` inside the start tag of the element
// whose "<" is at `elementAt` (the element's offset when it is not found).
ptrdiff_t attributeOffset(std::string_view text, ptrdiff_t elementAt, std::string_view name);

// Reads `notes.path` into `notes.text` and parses it with the options of the
// server's files. A file that cannot be read or is not well-formed is noted
// as an error (with the place where parsing stopped) and false returned.
bool readNotedFile(FileNotes& notes, pugi::xml_document& doc);

}  // namespace parlo::config
