#pragma once
// The check every administrator login runs: the socket's adminLogin, the
// administration server's login and the file server's appstartinfo. Each try
// counts in its address's record of login attempts, whichever entrance it
// came through; an address past kMostLoginAttempts is refused (1004) without
// a look at the password until a login from it succeeds or the socket server
// starts again. Every refusal, the lock-out and every success go to the
// server log in the entrance's own words, the user escaped, the password
// never.
#include <string>

#include "accounts/AdminAccounts.h"
#include "core/ErrorCodes.h"
#include "log/LogChannels.h"

namespace parlo::accounts {

// The tries an address has; the next one is refused.
constexpr int kMostLoginAttempts = 3;

// How an entrance words its lines:
//   "{accepted}: {user} [{ip}]"
//   "{refused}: {user} [{ip}] {codePrefix}{code}"
struct AdminLoginLines {
  const char* accepted;
  const char* refused;
  const char* codePrefix;
};

// One try with `user` and `password` from `peerIp`: Ok, AdminTooManyAttempts,
// or the failure of adminAccountCode. A success clears the address's record.
ErrorCode checkAdminLogin(AdminAccounts& admin, log::LogChannels& log, const AdminLoginLines& lines,
                          const std::string& peerIp, const std::string& user, const std::string& password);

// A try refused before any account check (the socket's "already logged in"):
// it still counts. True when the address is locked out.
bool countAdminLoginTry(AdminAccounts& admin, log::LogChannels& log, const std::string& peerIp);

}  // namespace parlo::accounts
