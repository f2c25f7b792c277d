#pragma once
// The program's own version texts.
namespace parlo::version {
inline constexpr const char* kProductName = "Parlotron - Basic";
inline constexpr const char* kFileVersion = "2.8.3.0";
inline constexpr const char* kProtocolVersion = "2.8";
}  // namespace parlo::version
