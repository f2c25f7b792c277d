// What every scenario works with: options, the loop, the error tally, names,
// and the server's address.
#pragma once

#include <netinet/in.h>

#include "event_loop.hpp"
#include "names.hpp"
#include "options.hpp"
#include "stats.hpp"

namespace bench {

struct Context {
    Context(Options opts, sockaddr_in addr, std::string prefix)
        : options(std::move(opts)), names(std::move(prefix)), server(addr) {}

    Micros phase_limit() const { return seconds_us(static_cast<double>(options.timeout_s)); }

    Options options;
    EventLoop loop;
    ErrorLog errors;
    ClientNames names;
    sockaddr_in server;
};

}  // namespace bench
