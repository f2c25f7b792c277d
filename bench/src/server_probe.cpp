#include "server_probe.hpp"

#include <algorithm>
#include <filesystem>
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

namespace {

// utime + stime of /proc/PID/stat: clock ticks (10 ms), all threads, the
// ended ones too.
std::optional<std::int64_t> tick_cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The command name is in parentheses and may hold blanks: count fields
    // after its closing one. utime and stime are fields 14 and 15.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::int64_t utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoll(field);
        if (n == 15) stime = std::stoll(field);
    }
    if (!fields) return std::nullopt;
    static const long ticks = sysconf(_SC_CLK_TCK);
    return (utime + stime) * (1'000'000'000 / ticks);
}

// The first field of each /proc/PID/task/TID/schedstat: the thread's time on
// a CPU in nanoseconds, as the scheduler counted it. A phase of a quarter of
// a second is 25 ticks, too coarse for a figure per notice.
std::optional<std::int64_t> scheduled_cpu_ns(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return std::nullopt;
    std::int64_t sum = 0;
    bool any = false;
    for (const auto& task : tasks) {
        std::ifstream in(task.path() / "schedstat");
        std::int64_t ns = 0;
        if (!(in >> ns)) continue;  // a thread that just ended
        sum += ns;
        any = true;
    }
    if (!any) return std::nullopt;
    return sum;
}

}  // namespace

std::optional<std::int64_t> cpu_ns(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // A server's threads live as long as it does, so the exact count of the
    // live threads stands for all of them.
    if (auto ns = scheduled_cpu_ns(pid)) return ns;
    return tick_cpu_ns(pid);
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
