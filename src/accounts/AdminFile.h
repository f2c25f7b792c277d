#pragma once
// The administrator file "admin.config": administrator accounts, the address
// list and the endpoints of the administration HTTP server, and the account
// check that every administrator entrance uses.
//
// Read when the server module is created, before any server listens, and
// again on a reload; a loaded file is never changed (AdminAccounts replaces
// it whole), so any thread may read one it holds without a lock.
#include <string>
#include <vector>

#include "config/ConfigNotes.h"
#include "core/ErrorCodes.h"
#include "core/Model.h"
#include "core/Settings.h"

namespace parlo::accounts {

struct AdminAccount {
  std::string name;  // a label; plays no part in the check
  std::string user;
  std::string password;
};

struct AdminFile {
  std::vector<AdminAccount> adminAccounts;  // in file order
  std::string adminWhiteList = "#";         // "#"-framed addresses allowed on the administration server
  std::vector<TConnection> adminEndpoints;  // in file order
  bool adminFileExists = false;             // the file was there
  bool adminFileLoaded = false;             // the file existed and was read to its end
  // The bearer token of the metrics page (<metrics token="..."/>); empty:
  // the page is off.
  std::string metricsToken;
  // Origins (scheme://host[:port]) besides the request's own host from which
  // the administration server takes state-changing commands
  // (<allowed-origins><origin>...</origin></allowed-origins>), in file order.
  std::vector<std::string> allowedOrigins;
  // What the load found wrong: a missing or malformed file, a port that is
  // not an integer, names it does not know, no account at all.
  config::FileNotes notes;
};

// loadAdminFile: reads `path`. A missing or malformed file gives no accounts;
// a "port" that is not an integer ends the load there (what was read stays,
// adminFileLoaded stays false). Logs nothing: what went wrong is in `notes`.
AdminFile loadAdminFile(const std::string& path);

// adminFileSummary: for a file that was not read to its end, one line for the
// server log saying so and what it means; empty when it was read.
std::string adminFileSummary(const AdminFile& file);

// adminAccountCode: AdminUserOrPasswordEmpty when user or password is empty,
// AdminPasswordTooShort when the password has fewer than 7 characters,
// AdminNoSuchAccount when no account has exactly this user and password, else Ok.
ErrorCode adminAccountCode(const AdminFile& file, const std::string& user, const std::string& password);

// adminWhiteListAdmits: whether an address may use the administrator
// entrances over HTTP: an empty list ("#") admits every address, else only
// those on it.
bool adminWhiteListAdmits(const AdminFile& file, const std::string& peerIp);

}  // namespace parlo::accounts
