/*
 * Turns raw measurements into output: results gather in one line for stdout, while failures and
 * notes go to stderr and so never mix with it.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace bench {

Micros LatencyRecorder::percentile(double p) const {
    if (samples_.empty()) return 0;
    // Selection reorders its input, so it works on a copy and the samples keep their order.
    std::vector<Micros> sorted(samples_);
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    // Ranks count from 1, indexes from 0: p=95 of 10 samples gives ceil(9.5)=10, index 9. The
    // clamp lifts rank 0 (p=0) to the smallest sample.
    rank = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
    return sorted[rank];
}

void ErrorLog::fail(std::string_view what) {
    ++count_;
    // With a limit of 20, failures 1 to 20 are printed, the 21st prints the notice, later ones
    // nothing.
    if (count_ <= shown_) std::cerr << "parlo-bench: FAIL: " << what << '\n';
    else if (count_ == shown_ + 1) std::cerr << "parlo-bench: FAIL: (further failures only counted)\n";
}

void note(std::string_view what) { std::cerr << "parlo-bench: " << what << std::endl; }

Report::Report(std::string_view scenario) { line_.append("scenario=").append(scenario); }

Report& Report::add(std::string_view key, std::string_view value) {
    line_.append(" ").append(key).append("=").append(value);
    return *this;
}

Report& Report::add(std::string_view key, std::int64_t value) {
    return add(key, std::string_view(std::to_string(value)));
}

Report& Report::add(std::string_view key, double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return add(key, std::string_view(buf));
}

void Report::print() const { std::cout << line_ << std::endl; }

double per_second(std::uint64_t count, Micros span) {
    // The span is in microseconds: 500 in 250000 gives 2000 per second.
    return span > 0 ? static_cast<double>(count) * 1e6 / static_cast<double>(span) : 0.0;
}

}  // namespace bench
