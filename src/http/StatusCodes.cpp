/*
 * Expands the header's one list of codes into two constant arrays, one searched for wire texts and
 * one handed out as a span, and turns a failed administrator check into its status.
 */
#include "http/StatusCodes.h"

#include "core/WireTable.h"

namespace parlo::http {

namespace {

using WireCode = StatusCode;
constexpr WireEntry<WireCode> kStatusTexts[] = {PARLO_HTTP_STATUS_CODES(PARLO_WIRE_ENTRY)};
constexpr WireCode kStatusCodes[] = {PARLO_HTTP_STATUS_CODES(PARLO_WIRE_CODE)};

}  // namespace

std::span<const StatusCode> allStatusCodes() { return kStatusCodes; }

std::string_view wireText(StatusCode code) { return wireTextIn(kStatusTexts, code); }

// Meant for failures only: a code not named here, even one for success, comes out as
// AdminNoSuchAccount, 1001.
StatusCode adminCheckStatus(ErrorCode code) {
  switch (code) {
    case ErrorCode::AdminPasswordTooShort:
      return StatusCode::AdminPasswordTooShort;
    case ErrorCode::AdminUserOrPasswordEmpty:
      return StatusCode::AdminUserOrPasswordEmpty;
    case ErrorCode::AdminTooManyAttempts:
      return StatusCode::AdminTooManyAttempts;
    case ErrorCode::AdminNoSuchAccount:
    default:  // the check gives no other failure
      return StatusCode::AdminNoSuchAccount;
  }
}

}  // namespace parlo::http
