#include "http/StatusCodes.h"

#include "core/WireTable.h"

namespace parlo::http {

namespace {

// The texts come from the same list as the values: "#value" spells -27 as "-27".
#define PARLO_STATUS_ENTRY(name, value) WireEntry<StatusCode>{StatusCode::name, #value},
constexpr WireEntry<StatusCode> kStatusTexts[] = {PARLO_HTTP_STATUS_CODES(PARLO_STATUS_ENTRY)};
#undef PARLO_STATUS_ENTRY

#define PARLO_STATUS(name, value) StatusCode::name,
constexpr StatusCode kStatusCodes[] = {PARLO_HTTP_STATUS_CODES(PARLO_STATUS)};
#undef PARLO_STATUS

}  // namespace

std::span<const StatusCode> allStatusCodes() { return kStatusCodes; }

std::string_view wireText(StatusCode code) { return wireTextIn(kStatusTexts, code); }

StatusCode adminCheckStatus(ErrorCode code) {
  switch (code) {
    case ErrorCode::AdminPasswordTooShort:
      return StatusCode::AdminPasswordTooShort;
    case ErrorCode::AdminUserOrPasswordEmpty:
      return StatusCode::AdminUserOrPasswordEmpty;
    case ErrorCode::AdminNoSuchAccount:
    default:  // the check gives no other failure
      return StatusCode::AdminNoSuchAccount;
  }
}

}  // namespace parlo::http
