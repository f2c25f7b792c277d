#pragma once
// The look at Parlo.config that tells an operator what the loads would pass
// over in silence: elements and attributes the server does not know, values
// it cannot convert, a redirect that leads nowhere, a log folder that does
// not exist, and settings whose absence makes a server refuse everybody.
// Used by every server start (its warnings go to the error channel) and by
// `parlo-basic --check` (which also reports the errors).
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "config/ConfigNotes.h"
#include "config/FileShape.h"

namespace parlo::config {

// The elements and attributes of Parlo.config the loads read.
const ElementShape& parloConfigShape();

// What a check covers: the whole file (--check); what a socket-server start
// reads (all but the http-server section); what an HTTP start adds (the
// http-server section alone). A program start runs both starts, so each
// note comes once.
enum class CheckScope { WholeFile, SocketStart, HttpStart };

// The folder the log files go to and how it was found.
struct LogFolder {
  std::string path;          // ends with "/"
  std::string namedPath;     // the logPath attribute (may be empty)
  bool namedMissing = false; // logPath names no existing folder, so the default is used
  bool exists = false;       // `path` is an existing folder
};
LogFolder logFolderOf(pugi::xml_node logging, const std::filesystem::path& home);

// The file `root`'s config element redirects to: empty when there is no
// redirect or its target does not exist (`named` then holds the name given).
struct Redirect {
  std::string named;
  std::string target;
  pugi::xml_node element;
};
Redirect redirectOf(pugi::xml_node root, const std::filesystem::path& home);

// Notes on the parsed file `root` (whose path and text `out` holds).
// `redirected`: the file was reached through the main file's redirect.
void checkConfigDocument(pugi::xml_node root, const std::filesystem::path& home, CheckScope scope, bool redirected,
                         FileNotes& out);

// The whole check of the home's Parlo.config: the main file and, when it
// redirects, the target (both are read: the main file is the fallback when
// the target fails). One entry per file read.
std::vector<FileNotes> checkParloConfig(const std::filesystem::path& home);

// policy.config: missing, or not well-formed XML (Flash clients refuse it).
FileNotes checkPolicyFile(const std::filesystem::path& home);

}  // namespace parlo::config
