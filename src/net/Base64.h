#pragma once
// Base64 (RFC 4648, standard alphabet, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace parlo::net {

std::string base64Encode(std::string_view bytes);
// None when the text is not canonical padded base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace parlo::net
