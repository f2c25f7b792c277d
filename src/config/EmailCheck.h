#pragma once
#include <string>

namespace parlo::config {

// Whether `text` is a plausible mail address: one at sign, no empty piece
// before a separator, a last piece of 2 or 3 letters, digits, "-" or "_".
bool isValidEmail(const std::string& text);

}  // namespace parlo::config
