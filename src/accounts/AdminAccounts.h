#pragma once
// What the server module keeps for administrators: the accounts of
// admin.config and the record of administrator login attempts.
//
// Thread safe: the file is read when the module is created and replaced whole
// by a reload under `mutex_`; a request takes the file in force when it
// looks (file()) and keeps that one for the rest of its check. The login
// attempts are self-synchronised.
#include <memory>
#include <utility>

#include "accounts/AdminFile.h"
#include "accounts/LoginAttempts.h"
#include "core/ThreadAnnotations.h"

namespace parlo::accounts {

class AdminAccounts {
 public:
  // The file in force. Any thread.
  std::shared_ptr<const AdminFile> file() const EXCLUDES(mutex_) {
    LockGuard lock(mutex_);
    return file_;
  }
  // Puts `file` in force. Any thread.
  void replace(AdminFile file) EXCLUDES(mutex_) {
    auto fresh = std::make_shared<const AdminFile>(std::move(file));
    LockGuard lock(mutex_);
    file_ = std::move(fresh);
  }

  LoginAttempts loginAttempts;  // thread safe

 private:
  mutable Mutex mutex_;
  std::shared_ptr<const AdminFile> file_ GUARDED_BY(mutex_) = std::make_shared<const AdminFile>();
};

}  // namespace parlo::accounts
