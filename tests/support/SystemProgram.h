#pragma once
// A program of the system that some tests need (redis-server, haproxy):
// where it is, and whether its tests must skip. Outside CI a missing program
// skips them with a line that says so; with CI=true in the environment it is
// a failure (scripts/setup.sh installs every such program).
#include <string>

namespace parlo::test {

// The program's path in the usual folders, or empty when it is not installed.
std::string systemProgramPath(const std::string& name);

// True (after noting a skip, or under CI=true a failure) when `name` is not
// installed; `tests` names what skips.
bool systemProgramMissing(const std::string& name, const std::string& tests);

}  // namespace parlo::test
