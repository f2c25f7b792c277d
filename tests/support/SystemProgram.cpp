/*
 * Looks for a program in four fixed folders, without regard to PATH, and turns its absence into a
 * skip or, under CI, a test failure.
 */
#include "support/SystemProgram.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace parlo::test {

std::string systemProgramPath(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    std::string path = std::string(dir) + "/" + name;
    // The first match wins, so a copy in /usr/bin hides one in /usr/local/bin.
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

bool systemProgramMissing(const std::string& name, const std::string& tests) {
  if (!systemProgramPath(name).empty()) return false;
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts: CI=1 still skips.
  if (ci && std::string(ci) == "true") {
    ADD_FAILURE() << name << " is not installed and CI=true: " << tests << " must run (scripts/setup.sh)";
    return true;
  }
  std::printf("[  SKIPPED ] %s is not installed: %s skip (scripts/setup.sh installs it)\n", name.c_str(), tests.c_str());
  return true;
}

}  // namespace parlo::test
