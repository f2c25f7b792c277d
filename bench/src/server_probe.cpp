/*
 * Reads memory and CPU time of server processes from /proc. A pid of 0 or less, or an entry that
 * cannot be read, gives an empty result, which CpuMeter passes on until its report prints "na".
 * CpuMeter works on the difference between two totals, while RssSampler tracks a peak from a
 * ticker on the event loop, so between explicit calls it samples only while that loop runs.
 */
#include "server_probe.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace bench {

std::optional<long> resident_kib(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // stol skips the blanks after the label and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

std::optional<std::int64_t> cpu_ns(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name is in parentheses and may hold blanks: count fields
    // after its closing one. utime and stime are fields 14 and 15.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skips the parenthesis and the blank after it, so the first field read is number 3, where the
    // loop starts counting.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::int64_t utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoll(field);
        if (n == 15) stime = std::stoll(field);
    }
    if (!fields) return std::nullopt;
    static const long ticks = sysconf(_SC_CLK_TCK);
    // At 100 ticks per second one tick is 10,000,000 ns, so short runs give coarse figures.
    return (utime + stime) * (1'000'000'000 / ticks);
}

std::optional<std::int64_t> CpuMeter::total() const {
    if (pids_.empty()) return std::nullopt;
    std::int64_t sum = 0;
    for (pid_t pid : pids_) {
        auto ns = cpu_ns(pid);
        // One unreadable process voids the total, since a partial sum could not be compared with a
        // full one.
        if (!ns) return std::nullopt;
        sum += *ns;
    }
    return sum;
}

void CpuMeter::report(Report& report, std::string_view key, std::uint64_t units) const {
    auto end = total();
    if (!start_ || !end || units == 0) {
        report.add(key, std::string_view("na"));
        return;
    }
    report.add(key, static_cast<double>(*end - *start_) / static_cast<double>(units), 0);
}

RssSampler::RssSampler(EventLoop& loop, pid_t pid, Micros period) : loop_(loop), pid_(pid) {
    start_ = peak_ = resident_kib(pid_);
    if (start_) ticker_ = loop_.add_ticker(period, [this] { sample(); });
}

RssSampler::~RssSampler() {
    // The callback holds this object's address, so it must not outlive it.
    if (ticker_) loop_.remove_ticker(ticker_);
}

std::optional<long> RssSampler::sample() {
    auto now = resident_kib(pid_);
    if (now) peak_ = std::max(peak_.value_or(0), *now);
    return now;
}

}  // namespace bench
