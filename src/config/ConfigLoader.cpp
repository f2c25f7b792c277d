/*
 * Reads Parlo.config into the settings and registries of a ConfigParts. loadSocketConfig and
 * loadHttpConfig first empty their server's registries, then have readConfigFile choose the file,
 * read the common part and return the parsed document, and finally post the warnings and read
 * their own section from it. The start functions wrap these loaders and fall back from a
 * redirected file to the main one when a load throws. identity.configFile ties the steps together:
 * readConfigFile sets it, and the warnings, failure texts and reloads use it afterwards to know
 * which file is meant. Reloads parse that file again, and change either the logging alone or a
 * structure of the caller.
 */
#include "config/ConfigLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/ClusterSection.h"
#include "config/ConfigCheck.h"
#include "config/ConfigParts.h"
#include "config/EmailCheck.h"
#include "core/FramedList.h"
#include "registry/RegistryLocks.h"
#include "xml/MessageParser.h"
#include "xml/TextPosition.h"
#include "xml/XmlValues.h"

namespace parlo::config {

namespace fs = std::filesystem;
using xml::attrBool;
using xml::attrInt;
using xml::attrText;
using xml::elementText;

namespace {

// The error_code form of is_regular_file keeps a path that cannot be examined from throwing; it
// then counts as no file.
bool isFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The text of every `childName` child of the first `section` element.
std::vector<std::string> childTexts(pugi::xml_node root, const char* section, const char* childName) {
  std::vector<std::string> out;
  for (pugi::xml_node c : root.child(section).children(childName)) out.push_back(elementText(c));
  return out;
}

std::string framedList(const std::vector<std::string>& names) {
  std::string list = "#";
  for (auto& n : names) list += n + "#";
  return list;
}

void readLogging(ConfigParts& m, pugi::xml_node root) {
  auto& sw = m.log.switches;
  // All three go off first, so a file without a logging element, or with a value that cannot be
  // converted, does not keep the switches of an earlier load. This also ends the temporary error
  // logging that readConfigFile turned on.
  sw.isLogging = sw.isLoggingMsg = sw.isLoggingError = false;
  pugi::xml_node logging = root.child("logging");
  if (logging) {
    // A switch whose value cannot be converted stays off.
    auto readSwitch = [&](const char* name, std::atomic<bool>& target) {
      try {
        target = attrBool(logging, name);
      } catch (const xml::ConversionError&) {
      }
    };
    readSwitch("isLogging", sw.isLogging);
    readSwitch("isLoggingError", sw.isLoggingError);
    readSwitch("isLoggingMsg", sw.isLoggingMsg);
  }
  // Runs even when there is no logging element; `logging` is then a null node and the folder is
  // found without a logPath. If the folder does not exist, the two message switches go off but
  // isLoggingError keeps the value just read.
  LogFolder folder = logFolderOf(logging, m.identity.homeFolder);
  if (!folder.exists) sw.isLogging = sw.isLoggingMsg = false;
  m.log.setLogPath(folder.path);
}

// A value that cannot be converted keeps `fallback` (as inside logging and news).
int32_t tolerantInt(pugi::xml_node node, const char* name, int32_t fallback) {
  // An absent attribute gives the fallback too, and so does an absent element, since a null
  // pugixml node has no attributes.
  if (!node.attribute(name)) return fallback;
  try {
    return attrInt(node, name);
  } catch (const xml::ConversionError&) {
    return fallback;
  }
}

void readNews(ConfigParts& m, pugi::xml_node root) {
  // Everything is gathered in a fresh NewsConfig and stored in one call at the end, so nothing of
  // an earlier load survives. Without a news element its built-in defaults are stored, with an
  // empty address list.
  NewsConfig news;
  std::string emails;
  if (pugi::xml_node element = root.child("news")) {
    // No `active` attribute means off, while one that cannot be converted leaves the default of
    // NewsConfig.
    if (!element.attribute("active")) {
      news.newsActive = false;
    } else if (auto v = xml::toBool(element.attribute("active").value())) {
      news.newsActive = *v;
    }
    for (pugi::xml_node e : element.children("email")) {
      std::string text = elementText(e);
      // Invalid addresses are dropped here. Two valid ones make "first;second;", and the last ";"
      // is cut off after the loop.
      if (isValidEmail(text)) emails += text + ";";
    }
    if (!emails.empty()) emails.pop_back();
    news.reportAddress = attrText(element, "reportAddress");
    news.documentAddress = attrText(element, "documentAddress");
    if (element.attribute("password")) news.password = attrText(element, "password");
    // Absent or unconvertible gives 20 seconds; a negative number becomes 0.
    news.delay = std::chrono::seconds(std::max(0, tolerantInt(element, "delay", 20)));
  }
  news.newsEmails = emails;
  m.newsSettings.set(std::move(news));
}

// The time-outs of the server's HTTP client, in seconds, on master-server.
void readClientTimeouts(ConfigParts& m, pugi::xml_node root) {
  pugi::xml_node section = root.child("master-server");
  // Both time-outs are at least one second: 0 or -5 gives 1000 ms, and an absent connectTimeout
  // gives 3000 ms.
  m.outsideSettings.connectTimeoutMs = std::max(1, tolerantInt(section, "connectTimeout", 3)) * 1000;
  m.outsideSettings.answerTimeoutMs = std::max(1, tolerantInt(section, "answerTimeout", 5)) * 1000;
}

// The product web site the console's Help, Novelties and news message use.
void readConsole(ConfigParts& m, pugi::xml_node root) {
  // All trailing slashes are removed, not just one, so "site//" is stored as "site".
  std::string site = attrText(root.child("console"), "webSite");
  while (!site.empty() && site.back() == '/') site.pop_back();
  m.texts.set(&SharedTexts::webSite, site);
}

std::vector<TExternalApp> apps(pugi::xml_node root, const char* section) {
  std::vector<TExternalApp> out;
  for (auto& t : childTexts(root, section, "app")) out.push_back(TExternalApp{t});
  return out;
}

// The `accept` attribute of a socket endpoint: "websocket", "xmlsocket", or
// both kinds (absent, "both", or anything else).
EndpointKind endpointKind(const std::string& accept) {
  // The comparison is exact, so "WebSocket" with capitals matches neither word and gives both
  // kinds.
  if (accept == "websocket") return EndpointKind::WebSocket;
  if (accept == "xmlsocket") return EndpointKind::XmlSocket;
  return EndpointKind::Both;
}

// The `websocket` element of the socket server's section.
void readWebSocket(SocketSettings& s, pugi::xml_node section) {
  pugi::xml_node w = section.child("websocket");
  // Without the element the defaults stay that loadSocketConfig put in place beforehand. The
  // origins below are appended, so they too rely on that reset; without it each load would add
  // them again.
  if (!w) return;
  s.webSocket.handshake.path = attrText(w, "path");
  // The attribute is in KiB: 64 gives 65536 bytes. A negative value becomes 0 before the cast,
  // which would otherwise turn it into a huge number, and the product is formed in 64 bits so that
  // it cannot overflow.
  if (w.attribute("maxFrameLength")) s.webSocket.maxFrameBytes = static_cast<uint64_t>(std::max(attrInt(w, "maxFrameLength"), 0)) * 1024;
  for (pugi::xml_node o : w.children("origin")) s.webSocket.handshake.allowedOrigins.push_back(elementText(o));
  s.trustedProxies = framedList(childTexts(section, "websocket", "trusted-proxy"));
}

// The `proxy-protocol` element of the socket server's section: its
// `trusted-proxy` children. An entry that is no IPv4 address or range is
// left out (the configuration check warns of it).
AddressRanges readProxyProtocol(pugi::xml_node section) {
  AddressRanges from;
  for (const std::string& entry : childTexts(section, "proxy-protocol", "trusted-proxy")) from.add(entry);
  return from;
}

// `configured` tells whether the connections element has any child at all, not whether an endpoint
// was read: one that holds only some other element gives true with an empty list. A port that
// cannot be converted throws, and the caller's list is then not assigned.
std::vector<TConnection> readEndpoints(pugi::xml_node section, bool& configured) {
  std::vector<TConnection> out;
  configured = false;
  if (pugi::xml_node connections = section.child("connections")) {
    for (pugi::xml_node c : connections.children("connection"))
      out.push_back(TConnection{attrText(c, "ip"), attrInt(c, "port"), endpointKind(attrText(c, "accept"))});
    configured = static_cast<bool>(connections.first_child());
  }
  return out;
}

// Fills `xtras` and returns the upper-case "#"-framed list of their names.
std::string readXtras(pugi::xml_node section, std::vector<std::unique_ptr<TXtra>>& xtras) {
  // Names "chat" and "Vote" give "#CHAT#VOTE#", while each TXtra keeps its name as written.
  // Entries are appended, so the callers empty `xtras` beforehand. No library is opened here.
  std::string names = "#";
  for (pugi::xml_node x : section.child("xtras").children("xtra")) {
    auto xtra = std::make_unique<TXtra>();
    xtra->name = attrText(x, "name");
    xtra->file = attrText(x, "file");
    names += xtra->name + "#";
    xtras.push_back(std::move(xtra));
  }
  return toUpperAscii(names);
}

void unloadAndClear(std::vector<std::unique_ptr<TXtra>>& xtras) {
  while (!xtras.empty()) {
    TXtra& x = *xtras.front();
    {
      // The inner block releases the lock before the erase below, because the mutex is part of the
      // TXtra that the erase destroys.
      LockGuard lock(x.handleMutex);
      if (x.libraryHandle) dlclose(x.libraryHandle);
      x.libraryHandle = nullptr;
    }
    xtras.erase(xtras.begin());
  }
}

void readDomains(ConfigParts& m, pugi::xml_node section) {
  // Taken once, so all rooms and variables of one load carry the same creation time.
  std::string created = formatDateTime(m.clock.nowDateTime());
  auto& reg = m.registries;
  // Held until the last domain is added, so threads that take the registry lock do not read the
  // lists while they grow. A value that cannot be converted throws out of the loop; the lock is
  // released, and the entries added so far stay until the next clearSocketServer.
  RegistryWriteLock lock(reg);
  for (pugi::xml_node d : section.child("domains").children("domain")) {
    TDomain domain;
    domain.name = attrText(d, "name");
    domain.password = attrText(d, "password");
    domain.maxUsers = attrInt(d, "maxUsers");
    // Framed like the other lists: "A#B" becomes "#A#B#".
    domain.xtras = "#" + attrText(d, "xtras") + "#";
    domain.maxRooms = attrInt(d, "maxRooms");
    domain.maxRoomsPerUser = attrInt(d, "maxRoomsPerUser");
    domain.maxVariables = attrInt(d, "maxVariables");
    domain.maxVariablesPerUser = attrInt(d, "maxVariablesPerUser");
    reg.domains.push_back(domain);
    for (pugi::xml_node r : d.children("room")) {
      TRoom room;
      // Domains, rooms and variables are kept in three flat lists. A room is tied to its domain,
      // and a variable to both, by name alone, so these copies must match the names stored above.
      room.domainName = domain.name;
      room.name = attrText(r, "name");
      room.password = attrText(r, "password");
      room.isPrivate = attrBool(r, "isPrivate");
      room.maxUsers = attrInt(r, "maxUsers");
      room.category = attrText(r, "category");
      room.content = attrText(r, "content");
      room.language = attrText(r, "language");
      room.isPermanent = true;
      room.created = created;
      reg.rooms.push_back(room);
      for (pugi::xml_node v : r.children("variable")) {
        TVariable var;
        var.domainName = domain.name;
        var.roomName = room.name;
        var.name = attrText(v, "name");
        var.isPrivate = attrBool(v, "isPrivate");
        var.value = elementText(v);
        var.created = created;
        reg.variables.push_back(var);
      }
    }
  }
}

bool isMainFile(const ConfigParts& m, const std::string& file) {
  std::error_code ec;
  // The plain comparison settles the usual case. fs::equivalent also recognises the main file
  // under another name, such as a symbolic link; if it fails, the error code makes the answer
  // false instead of an exception.
  return file == m.identity.homePath("Parlo.config") || fs::equivalent(file, m.identity.homePath("Parlo.config"), ec);
}

}  // namespace

std::unique_ptr<pugi::xml_document> readConfigFile(ConfigParts& m, bool followRedirect) {
  // Until the logging element has been read, errors go to the logs folder under the home folder,
  // so that a failure to open or parse the file can be reported.
  m.log.switches.isLoggingError = true;
  m.log.setLogPath(m.identity.homePath("logs/"));
  std::string mainFile = m.identity.homePath("Parlo.config");
  // Set before anything can fail, so that failure texts and the fallback decision have a file to
  // refer to.
  m.identity.configFile = mainFile;
  if (!isFile(mainFile)) {
    m.log.logError("File Parlo.config does not exist.");
    // Only a missing main file turns the error logging off again; after a parse failure it stays
    // on.
    m.log.switches.isLoggingError = false;
    m.log.setLogPath("");
    return nullptr;
  }
  auto doc = std::make_unique<pugi::xml_document>();
  std::string error;
  if (followRedirect) {
    // This first parse serves only to find the redirect. The chosen file is parsed below, which is
    // the main file a second time when there is no target. A redirect inside the target is not
    // followed.
    if (!xml::parseFile(*doc, mainFile, error)) {
      m.log.logError("Load tag config file: " + error);
      return nullptr;
    }
    std::string target = redirectOf(doc->document_element(), m.identity.homeFolder).target;
    if (!target.empty()) m.identity.configFile = target;
    doc->reset();
  }
  if (!xml::parseFile(*doc, m.identity.configFile, error)) {
    m.log.logError("Load Parlo.config: " + error);
    return nullptr;
  }
  pugi::xml_node root = doc->document_element();
  // Logging comes first, so the file's own switches and folder are in force for the steps after
  // it.
  readLogging(m, root);
  readNews(m, root);
  readConsole(m, root);
  m.texts.set(&SharedTexts::blackList, framedList(childTexts(root, "black-list", "ip")));
  m.texts.set(&SharedTexts::whiteList, framedList(childTexts(root, "white-list", "ip")));
  readClientTimeouts(m, root);
  m.registries.masterServers.clear();
  for (auto& t : childTexts(root, "master-server", "server")) m.registries.masterServers.push_back(TMasterServer{t});
  m.registries.appsAtStart = apps(root, "externalAppStart");
  m.registries.appsAtStop = apps(root, "externalAppStop");
  return doc;
}

void loadSocketConfig(ConfigParts& m, bool followRedirect) {
  // These go back to their defaults before the file is opened, so a failed load or a file without
  // a socket-server section does not leave the values of an earlier one.
  m.socketSettings.socketServerId.clear();
  m.socketSettings.webSocket = WebSocketOptions{};
  m.socketSettings.trustedProxies = "#";
  m.socketSettings.proxyProtocolFrom = AddressRanges{};
  m.clusterSettings = ClusterSettings{};
  clearSocketServer(m);
  // The document must stay alive for the whole function: `section` and the nodes taken from it are
  // only handles into it.
  auto doc = readConfigFile(m, followRedirect);
  if (!doc) return;
  // Posted before the section is read, since a value there that cannot be converted ends the load
  // by an exception and the warnings would be lost.
  postConfigWarnings(m, *doc, CheckScope::SocketStart);
  // Before the socket-server section, whose bad value stops the load: a node
  // never forgets that it belongs to a cluster.
  readClusterSection(doc->document_element(), m.clusterSettings);
  pugi::xml_node section = doc->document_element().child("socket-server");
  if (!section) return;
  auto& s = m.socketSettings;
  s.socketServerId = attrText(section, "id");
  s.maxUsers = attrInt(section, "maxUsers");
  // Only the low 16 bits are kept: 70000 becomes 4464 and -1 becomes 65535.
  s.maxMemory = static_cast<uint16_t>(attrInt(section, "maxMemory") & 0xFFFF);
  s.loginTimeOut = attrInt(section, "loginTimeOut");
  s.userIdleTime = attrInt(section, "userIdleTime");
  // KiB to bytes in 64 bits, then limited to the int32 range: 3000000 KiB would be 3072000000
  // bytes and is cut to 2147483647. A negative value stays negative.
  int64_t maxMsgBytes = static_cast<int64_t>(attrInt(section, "maxMsgLength")) * 1024;
  s.maxMsgLength = static_cast<int32_t>(std::clamp<int64_t>(maxMsgBytes, INT32_MIN, INT32_MAX));
  // The default applies only when the attribute is absent; one that is present but cannot be
  // converted stops the load.
  s.listenQueue = section.attribute("listenQueue") ? attrInt(section, "listenQueue") : 20;
  s.maxXmlDepth = section.attribute("maxXmlDepth") ? attrInt(section, "maxXmlDepth") : 1000;
  // Absent gives 4 KiB, that is 4096 bytes. Unlike maxMsgLength, a negative value becomes 0.
  int64_t loginKiB = section.attribute("maxLoginMsgLength") ? attrInt(section, "maxLoginMsgLength") : 4;
  s.maxLoginMsgLength = static_cast<int32_t>(std::clamp<int64_t>(loginKiB * 1024, 0, INT32_MAX));
  s.maxConnectionsPerAddress = attrInt(section, "maxConnectionsPerAddress");
  m.registries.socketEndpoints = readEndpoints(section, s.socketEndpointsConfigured);
  readWebSocket(s, section);
  s.proxyProtocolFrom = readProxyProtocol(section);
  m.texts.set(&SharedTexts::socketXtraNames, readXtras(section, m.registries.socketXtras));
  // Comes last, so a bad value in a domain stops the load when the settings, endpoints and xtras
  // above are already in place.
  readDomains(m, section);
}

namespace {

// The http-server section's settings (all but its endpoints and xtras).
void readHttpSettings(const ConfigParts& m, pugi::xml_node section, HttpSettings& h) {
  // Writes only to `h` and takes `m` as const, which lets loadHttpConfig fill the live settings
  // and reloadHttpSection a separate copy with the same rules.
  h.maxDocLength = attrInt(section, "maxDocLength");
  h.pingWifi = attrBool(section, "pingWifi");
  // Absent gives 64, and a negative number becomes 0.
  h.maxConnectionsPerAddress =
      section.attribute("maxConnectionsPerAddress") ? std::max(0, attrInt(section, "maxConnectionsPerAddress")) : 64;
  // An empty root means the home folder itself; "www" becomes the www folder under it; an absolute
  // path is kept. The result ends with "/".
  std::string root = attrText(section, "root");
  // A relative root lies under the home folder.
  fs::path rootPath = root.empty() ? m.identity.homeFolder : fs::path(root);
  if (rootPath.is_relative()) rootPath = m.identity.homeFolder / rootPath;
  h.httpRootFolder = withSlash(rootPath.string());
  // Absent: the built-in value; present but empty: the command is off.
  auto textOr = [&](const char* name, const char* fallback) {
    return section.attribute(name) ? attrText(section, name) : std::string(fallback);
  };
  h.bridgePassword = textOr("bridgePassword", "Hqv31MZN");
  h.walkTestAction = textOr("walkTestAction", "prob518");
  h.pingTestAction = textOr("pingTestAction", "prob634");
  h.releaseLogsAction = textOr("releaseLogsAction", "rec905");
}

}  // namespace

void loadHttpConfig(ConfigParts& m, bool followRedirect) {
  clearHttpServer(m);
  // pingwifi stays off when the load fails or finds no section.
  m.httpSettings.pingWifi = false;
  auto doc = readConfigFile(m, followRedirect);
  if (!doc) return;
  postConfigWarnings(m, *doc, CheckScope::HttpStart);
  pugi::xml_node section = doc->document_element().child("http-server");
  if (!section) return;
  readHttpSettings(m, section, m.httpSettings);
  m.registries.httpEndpoints = readEndpoints(section, m.httpSettings.httpEndpointsConfigured);
  m.texts.set(&SharedTexts::httpXtraNames, readXtras(section, m.registries.httpXtras));
}

namespace {

// Only an exception from the loader counts as a failure here. When the file is missing or
// malformed, the loader logs that and returns, so the result is false and no second load is tried.
// After an exception the result is true, even if the main file then loads without trouble.
bool loadForStart(ConfigParts& m, void (*load)(ConfigParts&, bool)) {
  try {
    load(m, true);
    return false;
  } catch (const std::exception& e) {
    // The text has to be built before the second load, which sets identity.configFile back to the
    // main file.
    m.log.logError("Load config: " + describeLoadFailure(m, e));
  }
  // Without a redirect (or with one back to the main file under another
  // name) the main file is the one that just failed.
  if (!isMainFile(m, m.identity.configFile)) {
    try {
      // The loader empties its registries first, so domains, endpoints or xtras from the failed
      // file do not mix with those of the main file.
      load(m, false);
    } catch (const std::exception& e) {
      m.log.logError("Load config: " + describeLoadFailure(m, e));
    }
  }
  return true;
}

}  // namespace

bool loadSocketConfigForStart(ConfigParts& m) { return loadForStart(m, loadSocketConfig); }
bool loadHttpConfigForStart(ConfigParts& m) { return loadForStart(m, loadHttpConfig); }

namespace {

std::string lastLoadedFile(const ConfigParts& m) {
  // The name is empty until a load has set it. After a redirected load it is already the target,
  // so reloads need not look for a redirect again.
  return m.identity.configFile.empty() ? m.identity.homePath("Parlo.config") : m.identity.configFile;
}

}  // namespace

bool reloadLogging(ConfigParts& m, std::string& error) {
  pugi::xml_document doc;
  // Parsed into a local document first, so a file that cannot be read leaves the switches and the
  // log folder untouched.
  if (!xml::parseFile(doc, lastLoadedFile(m), error)) return false;
  readLogging(m, doc.document_element());
  return true;
}

std::string sectionText(const ConfigParts& m, const char* section) {
  pugi::xml_document doc;
  std::string error;
  // A file that cannot be read gives the same empty text as a missing section; the reason is
  // dropped.
  if (!xml::parseFile(doc, lastLoadedFile(m), error)) return "";
  std::ostringstream out;
  doc.document_element().child(section).print(out, "", pugi::format_raw);
  return out.str();
}

FileNotes configWarnings(const ConfigParts& m, const pugi::xml_document& doc, CheckScope scope) {
  FileNotes notes;
  notes.path = m.identity.configFile;
  std::string error;
  xml::readWholeFile(notes.path, notes.text, error);  // without it the notes have no line and column
  // Whether the file was reached through a redirect is worked out by comparing its path with the
  // main file's.
  checkConfigDocument(doc.document_element(), m.identity.homeFolder, scope, !isMainFile(m, notes.path), notes);
  // The load itself reports the value that stops it.
  std::erase_if(notes.notes, [](const ConfigNote& n) { return n.level == NoteLevel::Error; });
  return notes;
}

void postConfigWarnings(ConfigParts& m, const pugi::xml_document& doc, CheckScope scope) {
  FileNotes notes = configWarnings(m, doc, scope);
  for (const ConfigNote& n : notes.notes) m.log.logError("Config: " + notes.line(n));
}

bool reloadHttpSection(const ConfigParts& m, HttpSectionRead& out, std::string& error) {
  pugi::xml_document doc;
  if (!xml::parseFile(doc, lastLoadedFile(m), error)) return false;
  pugi::xml_node section = doc.document_element().child("http-server");
  if (!section) {
    error = "the file has no http-server section";
    return false;
  }
  try {
    // A failure here or in the endpoints can leave `out` partly filled, so it is to be used only
    // when true is returned.
    readHttpSettings(m, section, out.settings);
    out.endpoints = readEndpoints(section, out.settings.httpEndpointsConfigured);
  } catch (const std::exception& e) {
    error = describeLoadFailure(m, e);
    return false;
  }
  // Only names and file names are collected, without TXtra objects, so the loaded libraries and
  // the registries are not touched.
  for (pugi::xml_node x : section.child("xtras").children("xtra"))
    out.xtras.emplace_back(attrText(x, "name"), attrText(x, "file"));
  return true;
}

void clearSocketServer(ConfigParts& m) {
  auto& reg = m.registries;
  try {
    {
      // The lock covers just the three lists and ends before the libraries are unloaded, since
      // dlclose runs a library's own clean-up code and the registries should not stay locked
      // meanwhile.
      RegistryWriteLock lock(reg);
      reg.domains.clear();
      reg.rooms.clear();
      reg.variables.clear();
    }
    unloadAndClear(reg.socketXtras);
    reg.socketEndpoints.clear();
  } catch (const std::exception& e) {
    // A failure is logged and not passed on, so the load that called this goes on; the steps after
    // the failing one are skipped.
    m.log.logError(std::string("Socket server clear: ") + e.what());
  }
}

void clearHttpServer(ConfigParts& m) {
  try {
    unloadAndClear(m.registries.httpXtras);
    m.registries.httpEndpoints.clear();
  } catch (const std::exception& e) {
    m.log.logError(std::string("Http server clear: ") + e.what());
  }
}

std::string describeLoadFailure(const ConfigParts& m, const std::exception& failure) {
  auto* conversion = dynamic_cast<const xml::ConversionError*>(&failure);
  // Other exceptions, and conversions without a known offset, give the bare message with no file
  // name.
  if (!conversion || conversion->offset < 0) return failure.what();
  std::string text, error;
  if (!xml::readWholeFile(m.identity.configFile, text, error)) return m.identity.configFile + ": " + failure.what();
  // The element's offset is that of its name; point at its "<".
  auto offset = static_cast<size_t>(conversion->offset);
  // In "<a><room/>" the name room is at offset 4 and its "<" at 3, so 3 is reported. The bounds
  // matter because the file is read anew and may have become shorter since it was parsed.
  if (offset > 0 && offset <= text.size() && text[offset - 1] == '<') --offset;
  return xml::describePosition(m.identity.configFile, text, offset) + ": " + failure.what();
}

}  // namespace parlo::config
