#pragma once
// Finding a requested file under the HTTP root folder. The file parameter is
// a relative path ("/" or "\" between segments) that clients write without
// regard to letter case; each segment is looked up exactly first, then
// without regard to case. A parameter that is absolute, names a drive, holds
// a ".." segment, or reaches outside the root through a symbolic link finds
// nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace parlo::http {

// A regular file found under the root: its path as found (links not
// followed) and its size.
struct RootFile {
  std::filesystem::path path;
  uintmax_t size = 0;
};

// The file (a regular file under `root`), or none.
std::optional<RootFile> findUnderRoot(const std::filesystem::path& root, const std::string& fileParam);

// The extension of a file name in lower case with its dot ("" when none).
std::string lowerExtension(const std::filesystem::path& file);

std::string toLowerAscii(std::string text);

}  // namespace parlo::http
