#pragma once
// What the server module keeps for administrators: the accounts of
// admin.config (constant after the module's creation) and the record of
// administrator login attempts (self-synchronised).
#include "accounts/AdminFile.h"
#include "accounts/LoginAttempts.h"

namespace parlo::accounts {

struct AdminAccounts {
  AdminFile file;               // written once, while the module is created
  LoginAttempts loginAttempts;  // thread safe
};

}  // namespace parlo::accounts
