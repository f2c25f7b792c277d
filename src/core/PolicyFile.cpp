/*
 * Reads the policy file into a new string outside the lock, then swaps it in, so readers wait only
 * for a pointer.
 */
#include "core/PolicyFile.h"

#include <fstream>

namespace parlo {

bool PolicyFile::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An unterminated last line gains an ending too: "a\nb" becomes "a\r\nb\r\n".
    text += line + "\r\n";
  }
  auto fresh = std::make_shared<const std::string>(std::move(text));
  LockGuard lock(mutex_);
  text_ = std::move(fresh);
  return static_cast<bool>(in.is_open());
}

std::string PolicyFile::text() const {
  std::shared_ptr<const std::string> current;
  {
    LockGuard lock(mutex_);
    current = text_;
  }
  return *current;
}

}  // namespace parlo
