#pragma once
// A home folder for a fuzz target's module: a fresh temporary folder, made
// once per process, with the files the target writes into it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace parlo::fuzz {

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A new folder under the temporary folder, named `prefix` and six random characters.
inline std::filesystem::path makeFuzzHome(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  return std::filesystem::path(mkdtemp(pattern.data()));
}

}  // namespace parlo::fuzz
