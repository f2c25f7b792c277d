#pragma once
// What the administrator actions share: the rights check.
#include "core/ErrorCodes.h"
#include "socket/ActionTable.h"

namespace parlo::socket {

// Ok for an administrator, NotAdministrator for anybody else.
inline ErrorCode adminRightsCode(const ActionRequest& r) {
  return r.sender.isAdmin ? ErrorCode::Ok : ErrorCode::NotAdministrator;
}

}  // namespace parlo::socket
