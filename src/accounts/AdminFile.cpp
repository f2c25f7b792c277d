#include "accounts/AdminFile.h"

#include <filesystem>
#include <pugixml.hpp>

#include "core/FramedList.h"
#include "xml/MessageParser.h"
#include "xml/XmlValues.h"

namespace parlo::accounts {

AdminFile loadAdminFile(const std::string& path) {
  AdminFile out;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return out;
  pugi::xml_document doc;
  std::string error;
  if (!xml::parseFile(doc, path, error)) return out;
  pugi::xml_node root = doc.document_element();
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
    if (first != std::string::npos) out.allowedOrigins.push_back(text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first));
  }
  for (pugi::xml_node c : root.child("connections").children("connection")) {
    int32_t port;
    try {
      port = xml::attrInt(c, "port");
    } catch (const xml::ConversionError&) {
      return out;
    }
    out.adminEndpoints.push_back(TConnection{c.attribute("ip").value(), port});
  }
  out.adminFileLoaded = true;
  return out;
}

// The pair is compared with each account as a whole: a user name or password
// holding "#" or "-" cannot be made to match across two accounts.
ErrorCode adminAccountCode(const AdminFile& file, const std::string& user, const std::string& password) {
  if (user.empty() || password.empty()) return ErrorCode::AdminUserOrPasswordEmpty;
  if (password.size() < 7) return ErrorCode::AdminPasswordTooShort;
  for (const AdminAccount& a : file.adminAccounts)
    if (a.user == user && a.password == password) return ErrorCode::Ok;
  return ErrorCode::AdminNoSuchAccount;
}

bool adminWhiteListAdmits(const AdminFile& file, const std::string& peerIp) {
  return file.adminWhiteList == "#" || inFramedList(file.adminWhiteList, peerIp);
}

}  // namespace parlo::accounts
