#pragma once
// Splitting a configured command line into words the way a POSIX shell
// splits them, without running a shell: blanks separate words; single quotes
// keep everything up to the next single quote; double quotes keep everything
// but let a backslash escape " \ $ ` and newline; a backslash outside quotes
// keeps the next character. Nothing is expanded (no variables, globs, ~).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo::outside {

// The words of `line`, or none when a quote is left open.
std::optional<std::vector<std::string>> splitCommandLine(std::string_view line);

}  // namespace parlo::outside
