#pragma once
// `parlo-basic --check`: reads every file of a home folder that the server
// reads at start (Parlo.config and the file it redirects to, admin.config,
// policy.config) without starting or binding anything, and prints each error
// and warning with its place, then a line with the counts.
#include <filesystem>
#include <ostream>

namespace parlo::app {

// Returns the exit status: 1 when any file has an error, else 0.
int checkHome(const std::filesystem::path& home, std::ostream& out);

}  // namespace parlo::app
