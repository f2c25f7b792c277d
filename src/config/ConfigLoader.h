#pragma once
// Loading of the main configuration file "Parlo.config" (with its one-level
// redirect) into the module's settings and registries. Loads are serialised
// by the caller (server starts); registries that connection threads read are
// refilled under the registry lock.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <pugixml.hpp>

#include "config/ConfigCheck.h"
#include "core/Model.h"
#include "core/Settings.h"

namespace parlo::config {

struct ConfigParts;

// The common part: logging, news, address lists, master servers, external
// applications. Returns the parsed document, or none (after logging why).
std::unique_ptr<pugi::xml_document> readConfigFile(ConfigParts& m, bool followRedirect);

// The common part plus the socket-server section. Throws xml::ConversionError
// when a value of the section cannot be converted.
void loadSocketConfig(ConfigParts& m, bool followRedirect);
// The common part plus the http-server section. Throws likewise.
void loadHttpConfig(ConfigParts& m, bool followRedirect);

// A server start's load: the loader above with the redirect followed. When
// that raises, "Load config: {where and why}" goes to the error channel and,
// when the failure was in a redirected file, the main file is loaded instead
// (its own failure reported likewise); the start is then in help mode.
// Nothing is thrown; a file is loaded and its failure reported once.
// Returns whether the start is in help mode.
bool loadSocketConfigForStart(ConfigParts& m);
bool loadHttpConfigForStart(ConfigParts& m);

// The text of a failure of the loaders above for the error line: a value that
// cannot be converted is named with the file, line and column of its element
// ("{file}:{line}:{column}: {message}").
std::string describeLoadFailure(const ConfigParts& m, const std::exception& failure);

// A reload's part of the configuration: the logging element (switches and
// log folder) of the file last loaded (identity.configFile, else
// Parlo.config). Changes nothing and returns false, with the reason in
// `error`, when that file cannot be read.
bool reloadLogging(ConfigParts& m, std::string& error);
// The text of the first `section` element of the file last loaded, as
// written there; empty when there is none. Lets a reload tell whether a
// section that only a restart applies has changed.
std::string sectionText(const ConfigParts& m, const char* section);
// The warnings on the file a load has just read (`doc`, from
// m.identity.configFile) for the part of it the load reads: what the load
// passed over without a word. Errors are left out: the load reports the value
// that stops it.
FileNotes configWarnings(const ConfigParts& m, const pugi::xml_document& doc, CheckScope scope);
// Posts each of those to the error channel as "Config: {file}:{line}:{column}:
// warning: {what}". Every load does it, after its logging switches are set.
void postConfigWarnings(ConfigParts& m, const pugi::xml_document& doc, CheckScope scope);

// A reload's read of the http-server section of the file last loaded.
struct HttpSectionRead {
  HttpSettings settings;
  // What only a new start of the file server puts in force: the endpoints it
  // binds and its xtras (name and library file), which it loads.
  std::vector<TConnection> endpoints;
  std::vector<std::pair<std::string, std::string>> xtras;
};
// Fills `out` as a start of the file server would, changing nothing else.
// False, with the reason in `error`, when the file cannot be read, has no
// http-server section, or a value there cannot be converted (then in the
// form of describeLoadFailure).
bool reloadHttpSection(const ConfigParts& m, HttpSectionRead& out, std::string& error);

// Empty the registries of each server (unloading plug-in libraries).
void clearSocketServer(ConfigParts& m);
void clearHttpServer(ConfigParts& m);

}  // namespace parlo::config
