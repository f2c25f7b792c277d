/*
 * Checks Parlo.config and policy.config and gathers the findings as notes on each file. A document
 * is first held against a table of known elements and attributes, then against rules of its own:
 * redirect, log folder, settings that turn clients away, proxy entries and the cluster section.
 * checkParloConfig() follows at most one redirect and returns one FileNotes for each file it
 * visits. logFolderOf() and redirectOf() work out the paths those warnings speak of.
 */
#include "config/ConfigCheck.h"

#include <system_error>

#include "config/ClusterSection.h"
#include "core/AddressRanges.h"
#include "xml/XmlValues.h"

namespace parlo::config {

namespace fs = std::filesystem;

namespace {

constexpr ValueType kInt = ValueType::Int;
constexpr ValueType kBool = ValueType::Bool;

// The error_code overload reports a missing or unreadable path as false instead of throwing; an
// empty path is false without asking the file system.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

ElementShape listOf(const char* name, const char* item) { return {.name = name, .children = {{.name = item, .repeats = true}}}; }

ElementShape connectionsShape(std::vector<AttributeShape> attributes) {
  return {.name = "connections", .children = {{.name = "connection", .attributes = std::move(attributes), .repeats = true}}};
}

ElementShape xtrasShape() {
  return {.name = "xtras", .children = {{.name = "xtra", .attributes = {{"name"}, {"file"}}, .repeats = true}}};
}

// Builds the table from the inside out, because each parent copies its children: variable goes
// into room, room into domain, domain into socket-server. An attribute added to a shape after it
// was copied would not reach the parent.
ElementShape makeParloConfigShape() {
  ElementShape variable{.name = "variable", .attributes = {{"name"}, {"isPrivate", kBool}}, .repeats = true};
  ElementShape room{.name = "room",
                    .attributes = {{"name"}, {"password"}, {"isPrivate", kBool}, {"maxUsers", kInt}, {"category"},
                                   {"content"}, {"language"}},
                    .children = {variable},
                    .repeats = true};
  ElementShape domain{.name = "domain",
                      .attributes = {{"name"}, {"password"}, {"maxUsers", kInt}, {"xtras"}, {"maxRooms", kInt},
                                     {"maxRoomsPerUser", kInt}, {"maxVariables", kInt}, {"maxVariablesPerUser", kInt}},
                      .children = {room},
                      .repeats = true};
  ElementShape socketServer{
      .name = "socket-server",
      .attributes = {{"id"}, {"maxUsers", kInt}, {"maxMemory", kInt}, {"loginTimeOut", kInt}, {"userIdleTime", kInt},
                     {"maxMsgLength", kInt}, {"listenQueue", kInt}, {"maxXmlDepth", kInt}, {"maxLoginMsgLength", kInt},
                     {"maxConnectionsPerAddress", kInt}},
      .children = {connectionsShape({{"ip"}, {"port", kInt}, {"accept"}}),
                   {.name = "websocket",
                    .attributes = {{"path"}, {"maxFrameLength", kInt}},
                    .children = {{.name = "origin", .repeats = true}, {.name = "trusted-proxy", .repeats = true}}},
                   listOf("proxy-protocol", "trusted-proxy"),
                   xtrasShape(),
                   {.name = "domains", .children = {domain}}}};
  ElementShape httpServer{.name = "http-server",
                          .attributes = {{"maxDocLength", kInt}, {"pingWifi", kBool}, {"maxConnectionsPerAddress", kInt},
                                         {"root"}, {"bridgePassword"},
                                         {"walkTestAction"}, {"pingTestAction"}, {"releaseLogsAction"}},
                          .children = {connectionsShape({{"ip"}, {"port", kInt}}), xtrasShape()}};
  ElementShape news = listOf("news", "email");
  news.attributes = {{"active", kBool}, {"reportAddress"}, {"documentAddress"}, {"password"}, {"delay", kInt}};
  news.keepsPreset = true;
  ElementShape masterServer = listOf("master-server", "server");
  masterServer.attributes = {{"connectTimeout", kInt}, {"answerTimeout", kInt}};
  masterServer.keepsPreset = true;
  return {.name = "configServer",
          .children = {{.name = "config", .attributes = {{"file"}}},
                       {.name = "logging",
                        .attributes = {{"logPath"}, {"isLogging", kBool}, {"isLoggingError", kBool}, {"isLoggingMsg", kBool}},
                        .keepsPreset = true},
                       news,
                       {.name = "console", .attributes = {{"webSite"}}},
                       listOf("black-list", "ip"),
                       listOf("white-list", "ip"),
                       masterServer,
                       listOf("externalAppStart", "app"),
                       listOf("externalAppStop", "app"),
                       socketServer,
                       httpServer,
                       {.name = "cluster", .attributes = {{"redis"}, {"node"}, {"nodeTimeOut", kInt}, {"password"}}}}};
}

// A setting whose absence (or a value of 0 or less) makes its server turn
// everybody away.
struct RefusingDefault {
  const char* name;
  const char* consequence;
  const char* example;
};

constexpr RefusingDefault kSocketDefaults[] = {
    {"loginTimeOut", "every connection is closed before it can log in (\"Test time\")", "loginTimeOut=\"60\""},
    {"userIdleTime", "the idle sweep at every 50th connection disconnects every client",
     "userIdleTime=\"3600\""},
};
constexpr RefusingDefault kHttpDefaults[] = {
    {"maxDocLength", "every file is refused with status 13", "maxDocLength=\"1024\""},
};

// N is deduced from the array, so a new row in a table is picked up without a count to keep in
// step.
template <size_t N>
void checkRefusingDefaults(pugi::xml_node section, const RefusingDefault (&defaults)[N], FileNotes& out) {
  if (!section) return;
  for (const RefusingDefault& d : defaults) {
    pugi::xml_attribute a = section.attribute(d.name);
    // An absent attribute counts as 0 and is reported, while a value that does not convert gives
    // an empty optional and is skipped. So loginTimeOut="0" warns "socket-server sets loginTimeOut
    // to 0", its absence warns "socket-server has no loginTimeOut", and "60" passes.
    std::optional<int32_t> value = a ? xml::toInt(a.value()) : 0;
    if (!value || *value > 0) continue;  // a value that does not convert is an error of its own
    const ptrdiff_t at = elementOffset(section);
    std::string what = std::string(section.name()) + " " + (a ? std::string("sets ") + d.name + " to " + a.value()
                                                               : std::string("has no ") + d.name);
    // An absent attribute has no place of its own, so the note then goes to the element.
    out.warn(a ? attributeOffset(out.text, at, d.name) : at,
             what + ": " + d.consequence + "; set it, for example " + d.example);
  }
}

// An entry of the PROXY protocol's trusted peers that the load leaves out.
void checkProxyProtocol(pugi::xml_node section, FileNotes& out) {
  for (pugi::xml_node entry : section.child("proxy-protocol").children("trusted-proxy")) {
    std::string text = xml::elementText(entry);
    // A throwaway AddressRanges serves as the parser: only whether it takes the text matters, and
    // the entry is not kept.
    if (AddressRanges().add(text)) continue;
    out.warn(elementOffset(entry), "trusted-proxy '" + text +
                                       "' of <proxy-protocol> is no IPv4 address or range (a.b.c.d or a.b.c.d/n): it is ignored");
  }
}

void checkLogFolder(pugi::xml_node root, const fs::path& home, FileNotes& out) {
  pugi::xml_node logging = root.child("logging");
  if (!logging) return;  // every channel stays off
  LogFolder folder = logFolderOf(logging, home);
  const ptrdiff_t at = elementOffset(logging);
  // This warning and one of those below can both appear: the named folder may be missing and the
  // fallback under home as well.
  if (folder.namedMissing)
    out.warn(attributeOffset(out.text, at, "logPath"),
             "logPath " + folder.namedPath + " is not a folder: the logs go to " + folder.path);
  if (folder.exists) return;
  // A value that does not convert to a boolean counts as off, so it brings no warning about the
  // folder.
  auto on = [&](const char* name) { return xml::toBool(logging.attribute(name).value()).value_or(false); };
  if (on("isLogging") || on("isLoggingMsg"))
    out.warn(at, "the log folder " + folder.path +
                     " does not exist: the server and protocol channels are off, in the files and on the terminal");
  else if (on("isLoggingError"))
    out.warn(at, "the log folder " + folder.path + " does not exist: error lines reach stderr only");
}

void checkRedirect(pugi::xml_node root, const fs::path& home, bool redirected, FileNotes& out) {
  pugi::xml_node config = root.child("config");
  if (!config) return;
  // The target of a redirect is not followed further, so its own <config> is only reported and
  // never resolved here.
  if (redirected) {
    out.warn(elementOffset(config), "<config> is ignored in a file reached through a redirect: only one level is followed");
    return;
  }
  Redirect r = redirectOf(root, home);
  // An empty `file` names nothing and is passed over; only a name that was looked for and not
  // found is reported.
  if (!r.named.empty() && r.target.empty())
    out.warn(attributeOffset(out.text, elementOffset(config), "file"),
             "the redirect target " + r.named + " does not exist: this file is read instead");
}

}  // namespace

const ElementShape& parloConfigShape() {
  // Built at the first call and kept for the life of the process, so callers may hold the
  // reference; the language makes this initialisation happen once even with several threads.
  static const ElementShape shape = makeParloConfigShape();
  return shape;
}

LogFolder logFolderOf(pugi::xml_node logging, const fs::path& home) {
  LogFolder folder;
  folder.namedPath = xml::attrText(logging, "logPath");
  folder.path = folder.namedPath;
  // An empty logPath also lands here, but without namedMissing: using the default folder is then
  // no cause for a warning.
  if (!isFolder(folder.path)) {
    folder.namedMissing = !folder.namedPath.empty();
    folder.path = (home / "logs").string();
  }
  // The path cannot be empty at this point, which back() requires: it is either an existing folder
  // or the one under home. "/srv/logs" becomes "/srv/logs/", and a path that ends in a slash stays
  // unchanged.
  if (folder.path.back() != '/') folder.path += '/';
  folder.exists = isFolder(folder.path);
  return folder;
}

Redirect redirectOf(pugi::xml_node root, const fs::path& home) {
  Redirect r;
  r.element = root.child("config");
  r.named = xml::attrText(r.element, "file");
  if (r.named.empty()) return r;
  // The name is tried as written first, which for a relative one means from the working directory,
  // and then under home. If neither is a file, `target` stays empty while `named` keeps the text
  // for the warning.
  if (isFile(r.named))
    r.target = r.named;
  else if (isFile((home / r.named).string()))
    r.target = (home / r.named).string();
  return r;
}

void checkConfigDocument(pugi::xml_node root, const fs::path& home, CheckScope scope, bool redirected, FileNotes& out) {
  const ElementShape& shape = parloConfigShape();
  // An HTTP start looks at its own section alone, so faults elsewhere in the file yield no notes
  // in this scope. A missing section is skipped.
  if (scope == CheckScope::HttpStart) {
    if (pugi::xml_node http = root.child("http-server")) checkShape(http, *shape.child("http-server"), out);
  } else {
    checkShape(root, shape, out, scope == CheckScope::SocketStart ? std::vector<std::string_view>{"http-server"}
                                                                  : std::vector<std::string_view>{});
    checkRedirect(root, home, redirected, out);
    checkLogFolder(root, home, out);
    checkRefusingDefaults(root.child("socket-server"), kSocketDefaults, out);
    checkProxyProtocol(root.child("socket-server"), out);
    checkClusterSection(root, out);
  }
  // Runs for an HTTP start and for the whole file; without an http-server section it returns at
  // once.
  if (scope != CheckScope::SocketStart) checkRefusingDefaults(root.child("http-server"), kHttpDefaults, out);
  // The checks add their notes in the order they run, so sorting has to wait until the last of
  // them is done.
  out.sortByPlace();
}

std::vector<FileNotes> checkParloConfig(const fs::path& home) {
  std::vector<FileNotes> files(1);
  files[0].path = (home / "Parlo.config").string();
  if (!isFile(files[0].path)) {
    // The offset -1 stands for a note with no place in the text, as there is no text to point
    // into.
    files[0].fail(-1, "File Parlo.config does not exist: no server starts");
    return files;
  }
  pugi::xml_document doc;
  if (!readNotedFile(files[0], doc)) return files;
  checkConfigDocument(doc.document_element(), home, CheckScope::WholeFile, false, files[0]);
  Redirect r = redirectOf(doc.document_element(), home);
  std::error_code ec;
  // A redirect that leads back to this same file, perhaps by another spelling or a link, is not
  // checked twice. If the comparison fails, equivalent() returns false through `ec` and the target
  // is checked.
  if (r.target.empty() || fs::equivalent(r.target, files[0].path, ec)) return files;
  // Growing the vector may move files[0], so references to it must not be kept past this point.
  // `target` itself stays valid because nothing is added afterwards.
  FileNotes& target = files.emplace_back();
  target.path = r.target;
  pugi::xml_document targetDoc;
  if (readNotedFile(target, targetDoc))
    checkConfigDocument(targetDoc.document_element(), home, CheckScope::WholeFile, true, target);
  return files;
}

FileNotes checkPolicyFile(const fs::path& home) {
  FileNotes notes;
  notes.path = (home / "policy.config").string();
  if (!isFile(notes.path)) {
    // Only a warning, unlike a missing Parlo.config, since policy requests still get an answer.
    notes.warn(-1, "does not exist: <policy-file-request/> is answered with an empty policy");
    return notes;
  }
  pugi::xml_document doc;
  // The parsed document is not used further; reading it serves only to collect the notes.
  if (!readNotedFile(notes, doc)) {
    // The server sends the file as it stands; a policy that is not XML is
    // the clients' problem, not a reason to refuse the start.
    for (ConfigNote& n : notes.notes) n.level = NoteLevel::Warning;
  }
  return notes;
}

}  // namespace parlo::config
