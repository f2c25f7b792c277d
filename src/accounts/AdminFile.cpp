/*
 * Reads the administrator XML file into an AdminFile value and answers login and address questions
 * from such a value. The load goes through existence, parsing, the shape check and then the
 * sections one by one, and returns early with what it has gathered when a step fails.
 * adminFileLoaded is set only after the last section, and adminFileSummary relies on that. The
 * functions at the end read just the value passed to them and keep no state.
 */
#include "accounts/AdminFile.h"

#include <filesystem>
#include <pugixml.hpp>

#include "config/FileShape.h"
#include "core/FramedList.h"
#include "xml/XmlValues.h"

namespace parlo::accounts {

namespace {

const config::ElementShape& adminFileShape() {
  using config::ElementShape;
  // Built once, on the first call, and shared from then on; C++ makes this first initialisation
  // safe between threads.
  static const ElementShape shape{
      .name = "adminConfig",
      .children = {
          {.name = "admins",
           .children = {{.name = "admin", .attributes = {{"name"}, {"user"}, {"password"}}, .repeats = true}}},
          {.name = "white-list", .children = {{.name = "ip", .repeats = true}}},
          {.name = "metrics", .attributes = {{"token"}}},
          {.name = "allowed-origins", .children = {{.name = "origin", .repeats = true}}},
          {.name = "connections",
           .children = {{.name = "connection",
                         .attributes = {{"ip"}, {"port", config::ValueType::Int}},
                         .repeats = true}}},
      }};
  return shape;
}

}  // namespace

AdminFile loadAdminFile(const std::string& path) {
  AdminFile out;
  config::FileNotes& notes = out.notes;
  notes.path = path;
  std::error_code ec;
  // With an error code passed in, this test does not throw: a path whose status cannot be read
  // counts as missing too.
  if (!std::filesystem::exists(path, ec)) {
    notes.warn(-1, "does not exist: no administrator can log in and the administration server is off");
    return out;
  }
  // Set before parsing, so that the summary can tell a malformed file from an absent one.
  out.adminFileExists = true;
  pugi::xml_document doc;
  if (!config::readNotedFile(notes, doc)) return out;
  pugi::xml_node root = doc.document_element();
  // Notes every unknown name and every port that is not an integer (the
  // reading below stops at the first).
  config::checkShape(root, adminFileShape(), notes);
  // Sorted here as well as at the end, because a bad port returns before the second sort.
  notes.sortByPlace();
  for (pugi::xml_node a : root.child("admins").children("admin")) {
    out.adminAccounts.push_back(
        AdminAccount{a.attribute("name").value(), a.attribute("user").value(), a.attribute("password").value()});
  }
  for (pugi::xml_node ip : root.child("white-list").children("ip")) {
    out.adminWhiteList += xml::elementText(ip) + "#";
  }
  out.metricsToken = root.child("metrics").attribute("token").value();
  for (pugi::xml_node origin : root.child("allowed-origins").children("origin")) {
    std::string text = xml::elementText(origin);
    size_t first = text.find_first_not_of(" \t\r\n");
    // An origin of nothing but white space is dropped. For " ab " the first kept index is 1 and
    // the last is 2, so 2 + 1 - 1 = 2 characters are copied.
    if (first != std::string::npos) out.allowedOrigins.push_back(text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first));
  }
  for (pugi::xml_node c : root.child("connections").children("connection")) {
    int32_t port;
    try {
      port = xml::attrInt(c, "port");
    } catch (const xml::ConversionError&) {
      // Adds no note, since the shape check has already written one for this port.
      return out;
    }
    out.adminEndpoints.push_back(TConnection{c.attribute("ip").value(), port});
  }
  if (out.adminAccounts.empty())
    notes.warn(config::elementOffset(root), "no <admin> account in <admins>: every administrator login is refused (1001)");
  out.adminFileLoaded = true;
  notes.sortByPlace();
  return out;
}

std::string adminFileSummary(const AdminFile& file) {
  if (file.adminFileLoaded) return "";
  // Accounts are read before the ports, so a file with two accounts and a bad port still reports 2
  // here, and those accounts remain usable.
  const std::string accounts = std::to_string(file.adminAccounts.size()) + " administrator account(s) read";
  if (!file.adminFileExists)
    return file.notes.path + " does not exist: no administrator can log in and the administration server is off";
  return file.notes.path + " was not read to its end (the error log says why): the administration server is off, " +
         accounts;
}

// The pair is compared with each account as a whole: a user name or password
// holding "#" or "-" cannot be made to match across two accounts.
ErrorCode adminAccountCode(const AdminFile& file, const std::string& user, const std::string& password) {
  if (user.empty() || password.empty()) return ErrorCode::AdminUserOrPasswordEmpty;
  // Counts bytes and comes before the account search, so an account whose password in the file has
  // six bytes can never log in.
  if (password.size() < 7) return ErrorCode::AdminPasswordTooShort;
  for (const AdminAccount& a : file.adminAccounts)
    if (a.user == user && a.password == password) return ErrorCode::Ok;
  return ErrorCode::AdminNoSuchAccount;
}

bool adminWhiteListAdmits(const AdminFile& file, const std::string& peerIp) {
  // The bare "#" is compared first because a list without entries has to admit everybody instead
  // of matching nobody.
  return file.adminWhiteList == "#" || inFramedList(file.adminWhiteList, peerIp);
}

}  // namespace parlo::accounts
