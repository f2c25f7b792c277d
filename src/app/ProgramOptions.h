#pragma once
// The command line of parlo-basic and parlo-console, read and checked before
// anything starts.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "app/PortOverrides.h"
#include "core/ClusterSettings.h"

namespace parlo::app {

struct ProgramOptions {
  std::filesystem::path home;  // empty: $PARLO_HOME, else the executable's folder
  size_t ioThreads = 1;
  bool keepRunning = false;  // stay up when the socket server does not start
  bool quitRunning = false;  // "q": stop the running copy of this home
  bool checkOnly = false;    // --check: read the home's files, report, end
  bool showHelp = false;
  bool showVersion = false;
  // Per node (several nodes on one host from one shared Parlo.config).
  ClusterOverrides cluster;  // --cluster-node, --cluster-redis
  PortOverrides ports;       // --socket-port, --http-port, --admin-port
};

// Which program reads its command line: the console takes the options of a
// node (its ports, its cluster name and store) as parlo-basic does, but not
// --keep-running (it always stays up) or --check, and lets Qt's own
// "-platform NAME" through.
enum class Program { Basic, Console };

// Reads argv. On a bad command line returns false and says why in `error`
// (naming the option or value).
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error,
                         Program program = Program::Basic);

// Fills what the command line left open from the environment:
// PARLO_CLUSTER_NODE and PARLO_CLUSTER_REDIS (`getEnv` returns null for a
// variable that is not set).
void applyProgramEnvironment(ProgramOptions& out, const std::function<const char*(const char*)>& getEnv);

// The line of --version.
std::string programVersion(Program program = Program::Basic);

// The text of --help.
std::string programUsage(Program program = Program::Basic);

}  // namespace parlo::app
