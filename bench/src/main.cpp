// parlo-bench: load generator and checker for Parlo and its peers.
//   parlo-bench --port P --scenario NAME [--host H] [--domain D] [--password W]
//               [--server-pid PID[,PID...]] [--more-ports P,...] [--quick] [--timeout S]
//               [size options]
// With --more-ports the clients are spread over the nodes of a cluster
// (client i connects to port i mod n) and the CPU is that of every pid.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>

#include "context.hpp"
#include "scenario.hpp"

namespace bench {
namespace {

const Scenario* const kScenarios[] = {&kConnectScenario, &kFanoutScenario, &kEchoScenario,
                                      &kSlowConsumerScenario, &kRampScenario,
                                      &kPopulationScenario};

void print_usage(std::ostream& out) {
    out << "usage: parlo-bench --port P --scenario NAME [--host 127.0.0.1] [--domain demo]\n"
           "                   [--password demo] [--server-pid PID[,PID...]] [--more-ports P,...]\n"
           "                   [--quick] [--timeout S]\n"
           "                   [--connect-window N] [--prefix NICKPREFIX] [--websocket] [size options]\n\n"
           "Prints one line of key=value figures; exits 1 when a check failed.\n"
           "--websocket: every client upgrades to WebSocket and sends each message in one\n"
           "masked binary frame, as Ruffle does.\n";
    for (const Scenario* s : kScenarios) {
        out << "\n  " << s->name << ": " << s->summary << '\n';
        for (const SizeOption& o : s->sizes)
            out << "    --" << o.name << " N  " << o.help << " (default " << o.full << ", --quick "
                << o.quick << ")\n";
    }
}

const Scenario* find_scenario(std::string_view name) {
    for (const Scenario* s : kScenarios)
        if (s->name == name) return s;
    return nullptr;
}

// Tens of thousands of sockets: raise the hard limit where allowed (root),
// else take whatever the hard limit allows.
void raise_fd_limit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    constexpr rlim_t kWanted = 262144;
    if (lim.rlim_max < kWanted) {
        rlimit more{kWanted, kWanted};
        if (setrlimit(RLIMIT_NOFILE, &more) == 0) return;
    }
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
}

sockaddr_in resolve(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        throw UsageError("cannot resolve host " + host);
    sockaddr_in addr = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

// Fails early, with one clear message, when nobody listens there.
void check_reachable(const sockaddr_in& addr, const std::string& where) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = errno;
    close(fd);
    if (rc != 0) throw std::runtime_error("cannot connect to " + where + ": " + std::strerror(err));
}

// "b" and three base-36 characters that differ from run to run.
std::string run_prefix() {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    auto seed = static_cast<unsigned long>(std::time(nullptr)) * 2654435761UL ^
                static_cast<unsigned long>(getpid()) * 40503UL;
    std::string prefix = "b";
    for (int i = 0; i < 3; ++i, seed /= 36) prefix.push_back(kDigits[seed % 36]);
    return prefix;
}

int run(int argc, char** argv) {
    Options options = Options::parse(argc, argv);
    if (options.help) {
        print_usage(std::cout);
        return 0;
    }
    const Scenario* scenario = find_scenario(options.scenario);
    if (!scenario) throw UsageError("unknown scenario '" + options.scenario + "'");
    Sizes::validate(options, scenario->sizes);

    std::signal(SIGPIPE, SIG_IGN);
    raise_fd_limit();
    std::vector<sockaddr_in> addrs;
    std::vector<int> ports{options.port};
    ports.insert(ports.end(), options.more_ports.begin(), options.more_ports.end());
    for (int port : ports) {
        addrs.push_back(resolve(options.host, port));
        check_reachable(addrs.back(), options.host + ":" + std::to_string(port));
    }
    std::string prefix = options.prefix.empty() ? run_prefix() : options.prefix;
    Context ctx(std::move(options), std::move(addrs), std::move(prefix));
    Sizes sizes(ctx.options, scenario->sizes);
    scenario->run(ctx, sizes);
    return ctx.errors.count() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::run(argc, argv);
    } catch (const bench::UsageError& e) {
        std::cerr << "parlo-bench: " << e.what() << " (see parlo-bench --help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "parlo-bench: " << e.what() << '\n';
        return 2;
    }
}
