#include "server_probe.hpp"

#include <algorithm>
#include <fstream>
#include <string>

namespace bench {

std::optional<long> resident_kib(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

RssSampler::RssSampler(EventLoop& loop, pid_t pid, Micros period) : loop_(loop), pid_(pid) {
    start_ = peak_ = resident_kib(pid_);
    if (start_) ticker_ = loop_.add_ticker(period, [this] { sample(); });
}

RssSampler::~RssSampler() {
    if (ticker_) loop_.remove_ticker(ticker_);
}

std::optional<long> RssSampler::sample() {
    auto now = resident_kib(pid_);
    if (now) peak_ = std::max(peak_.value_or(0), *now);
    return now;
}

}  // namespace bench
