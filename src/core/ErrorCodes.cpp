#include "core/ErrorCodes.h"

#include "core/WireTable.h"

namespace parlo {

namespace {

// The texts come from the same list as the values: "#value" spells -1000 as "-1000".
#define PARLO_ERROR_ENTRY(name, value) WireEntry<ErrorCode>{ErrorCode::name, #value},
constexpr WireEntry<ErrorCode> kErrorTexts[] = {PARLO_ERROR_CODES(PARLO_ERROR_ENTRY)};
#undef PARLO_ERROR_ENTRY

#define PARLO_DISCONNECT_ENTRY(name, value) WireEntry<DisconnectReason>{DisconnectReason::name, #value},
constexpr WireEntry<DisconnectReason> kDisconnectTexts[] = {PARLO_DISCONNECT_REASONS(PARLO_DISCONNECT_ENTRY)};
#undef PARLO_DISCONNECT_ENTRY

#define PARLO_CODE(name, value) ErrorCode::name,
constexpr ErrorCode kErrorCodes[] = {PARLO_ERROR_CODES(PARLO_CODE)};
#undef PARLO_CODE

#define PARLO_REASON(name, value) DisconnectReason::name,
constexpr DisconnectReason kDisconnectReasons[] = {PARLO_DISCONNECT_REASONS(PARLO_REASON)};
#undef PARLO_REASON

}  // namespace

std::span<const ErrorCode> allErrorCodes() { return kErrorCodes; }
std::span<const DisconnectReason> allDisconnectReasons() { return kDisconnectReasons; }

std::string_view wireText(ErrorCode code) { return wireTextIn(kErrorTexts, code); }
std::string_view wireText(DisconnectReason reason) { return wireTextIn(kDisconnectTexts, reason); }

std::optional<ErrorCode> parseErrorCode(std::string_view text) { return codeIn(kErrorTexts, text); }
std::optional<DisconnectReason> parseDisconnectReason(std::string_view text) {
  return codeIn(kDisconnectTexts, text);
}

}  // namespace parlo
