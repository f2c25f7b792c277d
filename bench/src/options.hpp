// Command line: the connection options every scenario shares, plus numeric
// size options (--members 20 ...) whose meaning and defaults each scenario
// declares for itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string domain = "demo";
    std::string password = "demo";
    std::string scenario;
    std::string prefix;        // nickname prefix, made up per run when empty
    pid_t server_pid = 0;       // the first of server_pids (its RSS is the one sampled)
    std::vector<pid_t> server_pids;  // every process of the server (the nodes of a cluster): CPU is summed
    std::vector<int> more_ports;     // the other nodes of a cluster: clients are spread over all ports
    bool quick = false;
    bool websocket = false;   // clients speak WebSocket (upgrade, masked binary frames)
    bool help = false;
    std::int64_t timeout_s = 120;     // limit for each waiting phase
    std::int64_t connect_window = 500; // handshakes (connect+login+roomLogin) in flight
    std::map<std::string, std::int64_t, std::less<>> sizes;  // --name N not listed above

    static Options parse(int argc, char** argv);
};

struct SizeOption {
    std::string_view name;
    std::int64_t full;
    std::int64_t quick;
    std::string_view help;
};

// The sizes of one scenario: given on the command line, else its defaults.
class Sizes {
public:
    // Throws UsageError for a size option the scenario does not know.
    static void validate(const Options& options, std::span<const SizeOption> declared);

    Sizes(const Options& options, std::span<const SizeOption> declared)
        : options_(options), declared_(declared) {}
    std::int64_t operator[](std::string_view name) const;

private:
    const Options& options_;
    std::span<const SizeOption> declared_;
};

}  // namespace bench
