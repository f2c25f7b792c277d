#pragma once
// Short explanations of the server's error codes and disconnect codes.
#include <string_view>

#include "core/ErrorCodes.h"

namespace parlo::cli {

// What an errorCode of an answer means, or "" for a code this client does not
// know (and for Ok). The codes are unique across actions.
std::string_view errorMeaning(ErrorCode code);
// The same for the code's wire text, as read off an answer.
std::string_view errorMeaning(std::string_view code);

// Why the server ends a connection with a "disconnect" notice of this code.
std::string_view disconnectReason(DisconnectReason reason);
std::string_view disconnectReason(std::string_view code);

}  // namespace parlo::cli
