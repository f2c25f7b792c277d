#pragma once
// Keeps secrets out of the logs: the values of every attribute and the
// content of every element whose name ends in "password" (any letter case)
// become "***" in a message before it is logged.
#include <string>
#include <string_view>

namespace parlo::log {

// The message with its secrets masked. A message that parses is masked from
// its tree (attribute values and everything inside password elements, with
// the rest of the text left byte for byte as received), then by
// maskPasswordsInText, which alone masks text that does not parse.
std::string maskPasswords(const std::string& message);
// False when the text names nothing that ends in "password": maskPasswords
// leaves it as it is.
bool mayHoldPassword(std::string_view text);

// The scanner for text that is not well-formed: after every name ending in
// "password" it masks a value given with "=" (any white space around it,
// quoted with ' or " or unquoted), and after a start tag of such a name
// everything up to its end tag (or the end of the text).
std::string maskPasswordsInText(std::string_view text);

}  // namespace parlo::log
