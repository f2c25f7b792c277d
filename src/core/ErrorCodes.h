#pragma once
// The socket protocol's error codes (the errorCode of an answer) and the codes
// of the server's disconnect notices, shared by the server and parlo-cli.
//
// Each list is written once, as a macro, so that the enumeration and the table
// of wire texts cannot drift apart. The wire text of a code is its decimal
// number, exactly as the server writes it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace parlo {

// clang-format off
#define PARLO_ERROR_CODES(X)                                                      \
  X(Ok, 0)                                                                        \
  /* any action */                                                                \
  X(Malformed, -1)                 /* malformed message, or an unreadable request */ \
  X(UnknownAction, -2)                                                            \
  X(NotLoggedIn, -3)                                                              \
  X(NotInRoom, -4)                                                                \
  X(StoreOutOfReach, -5)           /* a cluster's node could not reach its store */ \
  /* login, roomLogin */                                                          \
  X(WrongDomainOrPassword, 11)                                                    \
  X(NickNameTaken, 12)                                                            \
  X(NickNameLength, 13)                                                           \
  X(DomainFull, 14)                                                               \
  X(AlreadyLoggedIn, 15)                                                          \
  X(NoSuchRoomOrWrongPassword, 21)                                                \
  X(RoomFull, 22)                                                                 \
  /* userMsg, roomMsg */                                                          \
  X(UserMsgNoRecipient, 31)                                                       \
  X(UserMsgNoData, 32)                                                            \
  X(UserMsgNoSuchUser, 33)                                                        \
  X(RoomMsgNoData, 41)                                                            \
  X(RoomMsgNobodyElse, 42)                                                        \
  /* addRoom, addRoomGame, delRoom */                                             \
  X(RoomsNotAllowed, 101)                                                         \
  X(RoomLimitReached, 102)                                                        \
  X(RoomNameLength, 103)                                                          \
  X(RoomNameTaken, 104)                                                           \
  X(DelRoomNoSuchRoom, 111)                                                       \
  X(DelRoomNotOwner, 112)                                                         \
  /* room variables */                                                            \
  X(NoPublicVariables, 201)                                                       \
  X(GetVariableNoSuchVariable, 211)                                               \
  X(GetVariableNoName, 212)                                                       \
  X(SetVariableNoSuchVariable, 221)                                               \
  X(VariablesNotAllowed, 231)                                                     \
  X(VariableLimitReached, 232)                                                    \
  X(VariableNameInvalid, 233)      /* length, or not an XML element name */       \
  X(VariableNameTaken, 234)                                                       \
  X(RoomVariablesTooLarge, 235)    /* the room's variables would pass their size */ \
  X(DelVariableNoSuchVariable, 241)                                               \
  X(DelVariableNotOwner, 242)                                                     \
  /* xtra */                                                                      \
  X(XtraUnknown, 501)                                                             \
  X(XtraNotInDomain, 502)                                                         \
  X(XtraRefused, 503)                                                             \
  X(XtraNotLoaded, 504)                                                           \
  X(XtraNoSuchFunction, 505)                                                      \
  /* administration */                                                            \
  X(NotAdministrator, -1000)                                                      \
  X(AdminNoSuchAccount, 1001)                                                     \
  X(AdminPasswordTooShort, 1002)                                                  \
  X(AdminUserOrPasswordEmpty, 1003)                                               \
  X(AdminTooManyAttempts, 1004)                                                   \
  X(AdminAlreadyLoggedIn, 1005)                                                   \
  X(AdminMsgNoAudience, 1010)                                                     \
  X(AdminMsgNoRecipient, 1011)                                                    \
  X(AdminMsgNoData, 1012)                                                         \
  X(AdminMsgNobodyElse, 1014)                                                     \
  X(BanNoSuchUser, 1021)                                                          \
  X(BanFailed, 1022)

// Why the server ends a connection: the code of
// <received action="disconnect" code="{n}" sentFrom="server"/>.
#define PARLO_DISCONNECT_REASONS(X)                                               \
  X(ServerStopping, 1)                                                            \
  X(TooManyConnections, 2)                                                        \
  X(OutOfMemory, 3)                                                               \
  X(MalformedMessage, 4)
// clang-format on

#define PARLO_ENUMERATOR(name, value) name = (value),
enum class ErrorCode : int32_t { PARLO_ERROR_CODES(PARLO_ENUMERATOR) };
enum class DisconnectReason : int32_t { PARLO_DISCONNECT_REASONS(PARLO_ENUMERATOR) };
#undef PARLO_ENUMERATOR

// Every code, in the order of the lists above.
std::span<const ErrorCode> allErrorCodes();
std::span<const DisconnectReason> allDisconnectReasons();

// The wire text: "0", "-1000", "233"...
std::string_view wireText(ErrorCode code);
std::string_view wireText(DisconnectReason reason);

// The code whose wire text is exactly `text`, or none ("00", " 0" and
// numbers that are no code give none).
std::optional<ErrorCode> parseErrorCode(std::string_view text);
std::optional<DisconnectReason> parseDisconnectReason(std::string_view text);

}  // namespace parlo
