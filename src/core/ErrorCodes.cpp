/*
 * Expands each code list into a table that pairs codes with wire texts and an array of the codes
 * alone, then answers both directions of lookup from the tables.
 */
#include "core/ErrorCodes.h"

#include "core/WireTable.h"

namespace parlo {

namespace {

namespace errors {
using WireCode = ErrorCode;
constexpr WireEntry<WireCode> kTexts[] = {PARLO_ERROR_CODES(PARLO_WIRE_ENTRY)};
constexpr WireCode kCodes[] = {PARLO_ERROR_CODES(PARLO_WIRE_CODE)};
}  // namespace errors

namespace reasons {
using WireCode = DisconnectReason;
constexpr WireEntry<WireCode> kTexts[] = {PARLO_DISCONNECT_REASONS(PARLO_WIRE_ENTRY)};
constexpr WireCode kCodes[] = {PARLO_DISCONNECT_REASONS(PARLO_WIRE_CODE)};
}  // namespace reasons

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const ErrorCode> allErrorCodes() { return errors::kCodes; }
std::span<const DisconnectReason> allDisconnectReasons() { return reasons::kCodes; }

std::string_view wireText(ErrorCode code) { return wireTextIn(errors::kTexts, code); }
std::string_view wireText(DisconnectReason reason) { return wireTextIn(reasons::kTexts, reason); }

// The parsers need two names because C++ cannot overload on the return type alone.
std::optional<ErrorCode> parseErrorCode(std::string_view text) { return codeIn(errors::kTexts, text); }
std::optional<DisconnectReason> parseDisconnectReason(std::string_view text) { return codeIn(reasons::kTexts, text); }

}  // namespace parlo
