#pragma once
// The status codes of the two HTTP servers (the file server and the
// administration server): the errorCode of the status document they answer
// with, <results><status errorCode="{code}"/></results>.
//
// The list is written once, as a macro, so that the enumeration and the table
// of wire texts cannot drift apart. The wire text of a code is its decimal
// number, exactly as the servers write it.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/ErrorCodes.h"

namespace parlo::http {

// clang-format off
#define PARLO_HTTP_STATUS_CODES(X)                                                \
  X(Ok, 0)                        /* done; runapp: the program was started */     \
  X(UnknownCommandOrFailure, -1)  /* or a get, xtra or runapp command failed */   \
  X(BlackListed, -3)                                                              \
  X(NotOnWhiteList, -4)                                                           \
  /* the file commands (get..., runapp) */                                        \
  X(NoRootFolder, 10)                                                             \
  X(NoSuchFile, 11)               /* or the path leads outside the root */        \
  X(ExtensionNotServed, 12)                                                       \
  X(FileTooLarge, 13)                                                             \
  X(FolderAuthFailed, 14)                                                         \
  /* xtra */                                                                      \
  X(XtraNotConfigured, 20)                                                        \
  X(XtraNotFound, 21)             /* missing, not loading, or refused */          \
  X(XtraNoFormat, 22)                                                             \
  X(XtraNoSuchFunction, 23)                                                       \
  /* appstartinfo: the administrator check, numbered as on the socket */          \
  X(AdminNoSuchAccount, 1001)                                                     \
  X(AdminPasswordTooShort, 1002)                                                  \
  X(AdminUserOrPasswordEmpty, 1003)                                               \
  X(AdminTooManyAttempts, 1004)   /* the address is locked out */                 \
  /* the administration server's sessions */                                      \
  X(AdminLoginRefused, -27)                                                       \
  X(AdminNotLoggedIn, -270)                                                       \
  X(AdminNoSession, -271)                                                         \
  X(AdminCrossSiteRefused, -272)  /* a state-changing command from elsewhere */  \
  /* the administration server's adminmsg, numbered as on the socket */          \
  X(AdminMsgNoAudience, 1010)                                                     \
  X(AdminMsgNoRecipient, 1011)                                                    \
  X(AdminMsgNoData, 1012)
// clang-format on

#define PARLO_ENUMERATOR(name, value) name = (value),
enum class StatusCode : int32_t { PARLO_HTTP_STATUS_CODES(PARLO_ENUMERATOR) };
#undef PARLO_ENUMERATOR

// Every code, in the order of the list above.
std::span<const StatusCode> allStatusCodes();

// The wire text: "0", "-27", "1001"...
std::string_view wireText(StatusCode code);

// The status of a failed administrator login check (accounts::checkAdminLogin
// gives AdminNoSuchAccount, AdminPasswordTooShort, AdminUserOrPasswordEmpty or
// AdminTooManyAttempts).
StatusCode adminCheckStatus(ErrorCode code);

}  // namespace parlo::http
