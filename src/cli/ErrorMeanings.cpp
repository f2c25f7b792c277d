/*
 * Gives readable texts for the error and disconnect codes of the protocol. Each kind of code has
 * its own table, and both go through one search template. The overloads taking text parse the code
 * first and then call the overload for the enum value. An empty view is the common answer for text
 * that does not parse and for a value without a row, so callers can test for that alone.
 */
#include "cli/ErrorMeanings.h"

#include <utility>

namespace parlo::cli {
namespace {

using E = ErrorCode;

// The order of the rows does not affect the result as long as no code appears twice; the first
// match would win. Different codes may share a text, as the several "no data" rows do, so a text
// cannot be turned back into its code.
constexpr std::pair<ErrorCode, std::string_view> kErrors[] = {
    {E::Malformed, "malformed message"},
    {E::UnknownAction, "unknown action"},
    {E::NotLoggedIn, "not logged in"},
    {E::NotInRoom, "not in a room"},
    {E::StoreOutOfReach, "the cluster's store is out of reach: try again"},
    {E::WrongDomainOrPassword, "wrong domain or password"},
    {E::NickNameTaken, "nickname taken or reserved"},
    {E::NickNameLength, "nickname must have 4 to 25 characters"},
    {E::DomainFull, "domain full"},
    {E::AlreadyLoggedIn, "already logged in"},
    {E::NoSuchRoomOrWrongPassword, "no such room or wrong password"},
    {E::RoomFull, "room full"},
    {E::UserMsgNoRecipient, "no recipient given"},
    {E::UserMsgNoData, "no data"},
    {E::UserMsgNoSuchUser, "no such user"},
    {E::RoomMsgNoData, "no data"},
    {E::RoomMsgNobodyElse, "nobody else in the room"},
    {E::RoomsNotAllowed, "no rooms may be created in this domain"},
    {E::RoomLimitReached, "room limit reached"},
    {E::RoomNameLength, "room name must have 4 to 25 characters"},
    {E::RoomNameTaken, "a room of that name exists"},
    {E::DelRoomNoSuchRoom, "no such room"},
    {E::DelRoomNotOwner, "the room is not yours to remove"},
    {E::NoPublicVariables, "no public variables"},
    {E::GetVariableNoSuchVariable, "no such variable"},
    {E::GetVariableNoName, "no variable name given"},
    {E::SetVariableNoSuchVariable, "no such variable"},
    {E::VariablesNotAllowed, "no variables may be created in this domain"},
    {E::VariableLimitReached, "variable limit reached"},
    {E::VariableNameInvalid, "variable name must have 4 to 25 characters"},
    {E::VariableNameTaken, "a variable of that name exists"},
    {E::RoomVariablesTooLarge, "the room's variables would pass their total size"},
    {E::DelVariableNoSuchVariable, "no such variable"},
    {E::DelVariableNotOwner, "the variable is not yours to remove"},
    {E::XtraUnknown, "no such plug-in"},
    {E::XtraNotInDomain, "plug-in not allowed in this domain"},
    {E::XtraRefused, "plug-in refused"},
    {E::XtraNotLoaded, "plug-in not found or does not load"},
    {E::XtraNoSuchFunction, "plug-in has no such function"},
    {E::NotAdministrator, "not an administrator"},
    {E::AdminNoSuchAccount, "no such administrator account"},
    {E::AdminPasswordTooShort, "password shorter than 7 characters"},
    {E::AdminUserOrPasswordEmpty, "user or password empty"},
    {E::AdminTooManyAttempts, "more than three tries from this address"},
    {E::AdminAlreadyLoggedIn, "already logged in"},
    {E::AdminMsgNoAudience, "no audience (who) given"},
    {E::AdminMsgNoRecipient, "no recipient given"},
    {E::AdminMsgNoData, "no data"},
    {E::AdminMsgNobodyElse, "nobody else is logged in"},
    {E::BanNoSuchUser, "no such user"},
    {E::BanFailed, "the ban failed"},
};

// Kept apart from the errors because the two enums are separate types: "malformed message" stands
// in both tables under different keys.
constexpr std::pair<DisconnectReason, std::string_view> kDisconnects[] = {
    {DisconnectReason::ServerStopping, "server stopping"},
    {DisconnectReason::TooManyConnections, "too many connections"},
    {DisconnectReason::OutOfMemory, "server out of memory"},
    {DisconnectReason::MalformedMessage, "malformed message"},
};

// Taking the array by reference lets the compiler work out N, so a new row needs no count changed
// elsewhere. Code is deduced from both arguments, so a key of the other enum does not compile.
template <class Code, size_t N>
std::string_view lookUp(const std::pair<Code, std::string_view> (&table)[N], Code code) {
  // The views handed out refer to string literals, so they stay valid after the call.
  for (const auto& [key, meaning] : table)
    if (key == code) return meaning;
  // Reached for an enum value that has no row; a code added to the enum without one shows up here
  // as an empty text, not as a build error.
  return {};
}

}  // namespace

std::string_view errorMeaning(ErrorCode code) { return lookUp(kErrors, code); }

// Takes the code as the text found in a message.
std::string_view errorMeaning(std::string_view code) {
  std::optional<ErrorCode> parsed = parseErrorCode(code);
  // The dereferenced value is an ErrorCode, which picks the overload above and not this one again.
  return parsed ? errorMeaning(*parsed) : std::string_view();
}

std::string_view disconnectReason(DisconnectReason reason) { return lookUp(kDisconnects, reason); }

// Works like the text overload of errorMeaning(), but with its own parser: the same digits can
// mean different things as an error and as a disconnect reason.
std::string_view disconnectReason(std::string_view code) {
  std::optional<DisconnectReason> parsed = parseDisconnectReason(code);
  return parsed ? disconnectReason(*parsed) : std::string_view();
}

}  // namespace parlo::cli
