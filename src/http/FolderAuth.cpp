/*
 * Checks a request's login against the accounts listed in the root folder. Ask folderAuthRequired
 * first, because passesFolderAuth takes it that there is a file to parse.
 */
#include "http/FolderAuth.h"

#include <pugixml.hpp>
#include <stdexcept>

#include "xml/MessageParser.h"
#include "xml/XmlValues.h"

namespace parlo::http {

namespace fs = std::filesystem;

bool folderAuthRequired(const fs::path& root) {
  std::error_code ec;
  return fs::exists(root / "Parlo.auth", ec);
}

bool passesFolderAuth(const fs::path& root, const std::string& user, const std::string& password) {
  pugi::xml_document doc;
  std::string error;
  if (!xml::parseFile(doc, (root / "Parlo.auth").string(), error)) throw std::runtime_error(error);
  pugi::xml_node folder = doc.document_element();
  // Entries share their "#" marks, as in "#ann:x1#bob:y2#"; the leading one lets the first entry
  // match like the rest, and "ob:y2" finds nothing.
  std::string accounts = "#";
  if (std::string(folder.name()) == "folder") {
    for (pugi::xml_node a : folder.children("authentication"))
      accounts += xml::attrText(a, "user") + ":" + xml::attrText(a, "password") + "#";
  }
  if (user.empty() || password.empty()) return false;
  return accounts.find("#" + user + ":" + password + "#") != std::string::npos;
}

}  // namespace parlo::http
