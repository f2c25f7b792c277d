#pragma once
// The socket policy file "policy.config" of the home folder, as the policy
// answers send it: read when the module is created and again on a reload.
//
// Thread safe: a reload replaces the whole text under `mutex_`; an answer
// takes the text that was in force when it began.
#include <memory>
#include <string>

#include "core/ThreadAnnotations.h"

namespace parlo {

class PolicyFile {
 public:
  // Reads `path`: every line ends with "\r\n" in the answer (a missing file
  // gives an empty text). Returns whether the file could be read.
  bool load(const std::string& path) EXCLUDES(mutex_);
  // The text of the answer.
  std::string text() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::shared_ptr<const std::string> text_ GUARDED_BY(mutex_) = std::make_shared<const std::string>();
};

}  // namespace parlo
