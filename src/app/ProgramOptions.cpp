#include "app/ProgramOptions.h"

#include <charconv>
#include <string_view>

#include "core/Version.h"

namespace parlo::app {

namespace {
// More I/O threads than this only cost memory.
constexpr long kMaxIoThreads = 256;
}  // namespace

std::string programVersion(Program program) {
  return std::string(program == Program::Basic ? "parlo-basic " : "parlo-console ") + version::kFileVersion + " (" +
         version::kProductName + ", protocol " + version::kProtocolVersion + ")\n";
}

std::string programUsage(Program program) {
  const bool basic = program == Program::Basic;
  std::string text = basic ? "usage: parlo-basic [--home DIR] [--io-threads N] [--keep-running] [--check]\n"
                           : "usage: parlo-console [--home DIR] [--io-threads N]\n";
  text +=
      "                   [--cluster-node NAME] [--cluster-redis ADDR]\n"
      "                   [--socket-port N] [--http-port N] [--admin-port N] [q]\n"
      "  --home DIR       the home folder (Parlo.config, admin.config, policy.config,\n"
      "                   logs/, xtras/); default $PARLO_HOME, else the folder of\n"
      "                   the executable\n"
      "  --io-threads N   threads serving the connections, 1 to 256 (default 1)\n";
  if (basic)
    text +=
        "  --keep-running   stay up when the socket server does not start (it can be\n"
        "                   started later from the administration server)\n"
        "  --check          read Parlo.config (and the file it redirects to),\n"
        "                   admin.config and policy.config, print every error and\n"
        "                   warning with file:line:column, and end without starting\n"
        "                   anything: status 0 when there is no error, else 1\n";
  text +=
      "  --cluster-node NAME   this node's name in a cluster (default: the cluster\n"
      "                   section's node, else host name:socket port); also\n"
      "                   $PARLO_CLUSTER_NODE\n"
      "  --cluster-redis ADDR  the cluster's store, host:port or unix:/path, instead\n"
      "                   of the cluster section's redis (empty: run alone); also\n"
      "                   $PARLO_CLUSTER_REDIS\n"
      "  --socket-port N  the port of the first socket-server endpoint; the others\n"
      "                   move by as much (several nodes on one host)\n"
      "  --http-port N    likewise for the http-server endpoints\n"
      "  --admin-port N   likewise for the endpoints of admin.config\n";
  text += basic ? "  q                stop the running copy of this home folder\n"
                : "  q                close the running copy of this home folder\n";
  text +=
      "  --version        show the version and end\n"
      "  --help           show this text and end\n";
  return text;
}

bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& out, std::string& error,
                         Program program) {
  const bool basic = program == Program::Basic;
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
    } else if (a == "--cluster-node") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--cluster-node needs a name";
        return false;
      }
      out.cluster.node = std::string(v);
    } else if (a == "--cluster-redis") {
      if (!value(v)) return false;
      if (!v.empty() && !parseStoreAddress(std::string(v))) {
        error = "--cluster-redis wants host:port or unix:/path, not '" + std::string(v) + "'";
        return false;
      }
      out.cluster.redis = std::string(v);
    } else if (a == "--socket-port" || a == "--http-port" || a == "--admin-port") {
      if (!value(v)) return false;
      unsigned port = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec != std::errc() || end != v.data() + v.size() || port > 65535) {
        error = std::string(a) + " wants a port from 0 to 65535, not '" + std::string(v) + "'";
        return false;
      }
      auto& target = a == "--socket-port" ? out.ports.socket : a == "--http-port" ? out.ports.http : out.ports.admin;
      target = static_cast<uint16_t>(port);
    } else if (a == "--keep-running" && basic) {
      out.keepRunning = true;
    } else if (a == "--check" && basic) {
      out.checkOnly = true;
    } else if (a == "-platform" && !basic) {
      // Qt's, read by QApplication.
      if (!value(v)) return false;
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

void applyProgramEnvironment(ProgramOptions& out, const std::function<const char*(const char*)>& getEnv) {
  const char* node = getEnv("PARLO_CLUSTER_NODE");
  if (!out.cluster.node && node && *node) out.cluster.node = std::string(node);
  const char* redis = getEnv("PARLO_CLUSTER_REDIS");
  // An empty variable counts here, unlike for the node name above: it means run alone, while an
  // empty name is no name.
  if (!out.cluster.redis && redis) out.cluster.redis = std::string(redis);
}

}  // namespace parlo::app
