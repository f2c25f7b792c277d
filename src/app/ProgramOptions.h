#pragma once
// The command line of parlo-basic, read and checked before anything starts.
#include <cstddef>
#include <filesystem>
#include <string>

namespace parlo::app {

struct ProgramOptions {
  std::filesystem::path home;  // empty: $PARLO_HOME, else the executable's folder
  size_t ioThreads = 1;
  bool keepRunning = false;  // stay up when the socket server does not start
  bool quitRunning = false;  // "q": stop the running copy of this home
  bool checkOnly = false;    // --check: read the home's files, report, end
  bool showHelp = false;
  bool showVersion = false;
};

// Reads argv. On a bad command line returns false and says why in `error`
// (naming the option or value).
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error);

// The text of --help.
const char* programUsage();

}  // namespace parlo::app
