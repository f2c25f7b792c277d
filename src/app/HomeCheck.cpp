/*
 * Gathers the notes of the configuration files into one list, prints them and derives the exit
 * status from the number of errors. Warnings are printed and counted but do not make the check
 * fail.
 */
#include "app/HomeCheck.h"

#include <vector>

#include "accounts/AdminFile.h"
#include "config/ConfigCheck.h"

namespace parlo::app {

namespace {

// Only 1 takes the singular: "0 errors", "1 error", "2 errors".
std::string counted(size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

int checkHome(const std::filesystem::path& home, std::ostream& out) {
  std::vector<config::FileNotes> files = config::checkParloConfig(home);
  files.push_back(accounts::loadAdminFile((home / "admin.config").string()).notes);
  files.push_back(config::checkPolicyFile(home));
  size_t errors = 0, warnings = 0;
  for (const config::FileNotes& f : files) {
    for (const config::ConfigNote& n : f.notes) out << f.line(n) << "\n";
    errors += f.count(config::NoteLevel::Error);
    warnings += f.count(config::NoteLevel::Warning);
  }
  out << home.string() << ": " << counted(errors, "error") << ", " << counted(warnings, "warning")
      << (errors ? ": the configuration has errors" : "") << "\n";
  out.flush();
  return errors ? 1 : 0;
}

}  // namespace parlo::app
