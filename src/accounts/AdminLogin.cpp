/*
 * Runs an administrator login try in a fixed order: count it, check it, log the result. Counting
 * comes first and returns the number of this very try, so parallel tries from one address cannot
 * share a number.
 */
#include "accounts/AdminLogin.h"

#include "log/LogEscape.h"

namespace parlo::accounts {

namespace {

// Counts the try; the first one past the limit writes the lock-out line
// (after the refusal's own line, when there is one).
struct CountedTry {
  int attempts;
  bool lockedOut() const { return attempts > kMostLoginAttempts; }
  // True for a single try in a run, which keeps the lock-out line from repeating: with a limit of
  // 3, tries 1 to 3 are checked, try 4 writes the line, and try 5 is refused without it.
  bool locksOut() const { return attempts == kMostLoginAttempts + 1; }
};

void logLockOut(log::LogChannels& log, const std::string& peerIp) {
  log.logServer("Admin login locked out: [" + peerIp + "] after " + std::to_string(kMostLoginAttempts) +
                " failed attempts");
}

}  // namespace

ErrorCode checkAdminLogin(AdminAccounts& admin, log::LogChannels& log, const AdminLoginLines& lines,
                          const std::string& peerIp, const std::string& user, const std::string& password) {
  CountedTry counted{admin.loginAttempts.record(peerIp)};
  ErrorCode code =
      counted.lockedOut() ? ErrorCode::AdminTooManyAttempts : adminAccountCode(*admin.file(), user, password);
  if (code == ErrorCode::Ok) {
    // Drops earlier failures too: after two failures and a success, the next try counts as 1
    // again.
    admin.loginAttempts.forget(peerIp);
    log.logServer(std::string(lines.accepted) + ": " + log::escapeLogText(user) + " [" + peerIp + "]");
    return code;
  }
  log.logServer(std::string(lines.refused) + ": " + log::escapeLogText(user) + " [" + peerIp + "] " +
                lines.codePrefix + std::string(wireText(code)));
  if (counted.locksOut()) logLockOut(log, peerIp);
  return code;
}

bool countAdminLoginTry(AdminAccounts& admin, log::LogChannels& log, const std::string& peerIp) {
  CountedTry counted{admin.loginAttempts.record(peerIp)};
  if (counted.locksOut()) logLockOut(log, peerIp);
  return counted.lockedOut();
}

}  // namespace parlo::accounts
