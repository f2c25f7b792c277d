#include "app/ProgramOptions.h"

#include <charconv>
#include <string_view>

namespace parlo::app {

namespace {
// More I/O threads than this only cost memory.
constexpr long kMaxIoThreads = 256;
}  // namespace

const char* programUsage() {
  return "usage: parlo-basic [--home DIR] [--io-threads N] [--keep-running] [--check] [q]\n"
         "  --home DIR       the home folder (Parlo.config, admin.config, policy.config,\n"
         "                   logs/, xtras/); default $PARLO_HOME, else the folder of\n"
         "                   the executable\n"
         "  --io-threads N   threads serving the connections (each keeps its own), 1 to 256 (default 1)\n"
         "  --keep-running   stay up when the socket server does not start (it can be\n"
         "                   started later from the administration server)\n"
         "  --check          read Parlo.config (and the file it redirects to),\n"
         "                   admin.config and policy.config, print every error and\n"
         "                   warning with file:line:column, and end without starting\n"
         "                   anything: status 0 when there is no error, else 1\n"
         "  q                stop the running copy of this home folder\n"
         "  --version        show the version and end\n"
         "  --help           show this text and end\n";
}

bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string_view v;
    if (a == "--home") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--home needs a folder";
        return false;
      }
      out.home = std::string(v);
    } else if (a == "--io-threads") {
      if (!value(v)) return false;
      long n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxIoThreads) {
        error = "--io-threads wants a whole number from 1 to " + std::to_string(kMaxIoThreads) + ", not '" +
                std::string(v) + "'";
        return false;
      }
      out.ioThreads = static_cast<size_t>(n);
    } else if (a == "--keep-running") {
      out.keepRunning = true;
    } else if (a == "--check") {
      out.checkOnly = true;
    } else if (a == "q") {
      out.quitRunning = true;
    } else if (a == "-h" || a == "--help") {
      out.showHelp = true;
    } else if (a == "--version") {
      out.showVersion = true;
    } else {
      error = "unknown option '" + std::string(a) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace parlo::app
