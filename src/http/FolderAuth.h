#pragma once
// Folder authentication: when "Parlo.auth" lies in the HTTP root folder, the
// file commands need a "user" and "password" listed in it:
//   <folder><authentication user=".." password=".."/>...</folder>
// The file is read afresh for every request that needs it.
#include <filesystem>
#include <string>

namespace parlo::http {

// True when the root folder holds "Parlo.auth".
bool folderAuthRequired(const std::filesystem::path& root);
// True when user and password are both non-empty and listed. A document
// element other than "folder" lists nobody. Throws std::runtime_error with
// the parser's message when the file is not well-formed.
bool passesFolderAuth(const std::filesystem::path& root, const std::string& user, const std::string& password);

}  // namespace parlo::http
