// Resident memory and CPU time of the server under test, read from /proc/PID.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <string_view>
#include <sys/types.h>

#include "event_loop.hpp"
#include "stats.hpp"

namespace bench {

// VmRSS in KiB; nothing when pid is 0 or the process cannot be read.
std::optional<long> resident_kib(pid_t pid);

// User plus system CPU time of the process so far, in nanoseconds: the sum
// over its live threads as the scheduler counts it, exact to the nanosecond
// (threads that ended are not in it), or where that cannot be read the clock
// ticks of /proc/PID/stat (10 ms each, ended threads included); nothing when
// pid is 0 or the process cannot be read.
std::optional<std::int64_t> cpu_ns(pid_t pid);

// CPU time the server spends between start() and per_unit(): nanoseconds per
// unit of work done in that span (a notice, a login, a round trip).
class CpuMeter {
public:
    // The CPU time of all of `pids` together (the nodes of a cluster).
    explicit CpuMeter(std::vector<pid_t> pids) : pids_(std::move(pids)) {}
    void start() { start_ = total(); }
    // Adds KEY=ns per unit, or KEY=na when the server could not be read.
    void report(Report& report, std::string_view key, std::uint64_t units) const;

private:
    std::optional<std::int64_t> total() const;

    std::vector<pid_t> pids_;
    std::optional<std::int64_t> start_;
};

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
