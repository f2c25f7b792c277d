// What every scenario works with: options, the loop, the error tally, names,
// and the server's address.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "event_loop.hpp"
#include "names.hpp"
#include "options.hpp"
#include "stats.hpp"

namespace bench {

struct Context {
    Context(Options opts, std::vector<sockaddr_in> addrs, std::string prefix)
        : options(std::move(opts)), names(std::move(prefix)), server(addrs.front()), servers(std::move(addrs)) {}

    // The address client `slot` connects to: the nodes of a cluster take turns.
    const sockaddr_in& server_for(std::uint32_t slot) const { return servers[slot % servers.size()]; }

    Micros phase_limit() const { return seconds_us(static_cast<double>(options.timeout_s)); }

    Options options;
    EventLoop loop;
    ErrorLog errors;
    ClientNames names;
    sockaddr_in server;                // the first node
    std::vector<sockaddr_in> servers;  // every node
};

}  // namespace bench
