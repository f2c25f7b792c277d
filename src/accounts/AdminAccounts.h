#pragma once
// What the server module keeps for administrators: the accounts of
// admin.config and the record of administrator login attempts.
//
// Thread safe: the file is read when the module is created and replaced whole
// by a reload (a Snapshot); a request takes the file in force when it
// looks (file()) and keeps that one for the rest of its check. The login
// attempts are self-synchronised.
#include <memory>
#include <utility>

#include "accounts/AdminFile.h"
#include "accounts/LoginAttempts.h"
#include "core/Snapshot.h"

namespace parlo::accounts {

class AdminAccounts {
 public:
  // The file in force. Any thread.
  std::shared_ptr<const AdminFile> file() const { return file_.current(); }
  // Puts `file` in force. Any thread.
  void replace(AdminFile file) { file_.replace(std::move(file)); }

  LoginAttempts loginAttempts;  // thread safe

 private:
  Snapshot<AdminFile> file_;
};

}  // namespace parlo::accounts
