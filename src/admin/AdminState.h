#pragma once
// What the server module keeps for administrators: the accounts of
// admin.config (constant after the module's creation) and the record of
// administrator login attempts (self-synchronised).
#include "admin/AdminFile.h"
#include "admin/LoginAttempts.h"

namespace parlo::admin {

struct AdminState {
  AdminFile file;               // written once, while the module is created
  LoginAttempts loginAttempts;  // thread safe
};

}  // namespace parlo::admin
