// Resident memory of the server under test, read from /proc/PID/status.
#pragma once

#include <optional>
#include <sys/types.h>

#include "event_loop.hpp"

namespace bench {

// VmRSS in KiB; nothing when pid is 0 or the process cannot be read.
std::optional<long> resident_kib(pid_t pid);

// Samples the server's VmRSS on a loop ticker and keeps the peak.
class RssSampler {
public:
    RssSampler(EventLoop& loop, pid_t pid, Micros period);
    ~RssSampler();
    RssSampler(const RssSampler&) = delete;
    RssSampler& operator=(const RssSampler&) = delete;

    std::optional<long> start() const { return start_; }
    std::optional<long> peak() const { return peak_; }
    std::optional<long> sample();  // reads now, updates the peak

private:
    EventLoop& loop_;
    pid_t pid_;
    int ticker_ = 0;
    std::optional<long> start_;
    std::optional<long> peak_;
};

}  // namespace bench
