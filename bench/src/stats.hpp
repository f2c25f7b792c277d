// Figures: latency percentiles, the error tally, and the one-line report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"

namespace bench {

class LatencyRecorder {
public:
    void add(Micros us) { samples_.push_back(us < 0 ? 0 : us); }
    void clear() { samples_.clear(); }
    std::size_t count() const { return samples_.size(); }
    // Nearest-rank percentile in microseconds (p in 0..100); 0 when empty.
    Micros percentile(double p) const;

private:
    std::vector<Micros> samples_;
};

// Counts failed checks; the first few are explained on stderr.
class ErrorLog {
public:
    explicit ErrorLog(std::size_t shown = 20) : shown_(shown) {}
    void fail(std::string_view what);
    std::uint64_t count() const { return count_; }

private:
    std::size_t shown_;
    std::uint64_t count_ = 0;
};

// Progress notes for a human watching a long run (stderr).
void note(std::string_view what);

// Builds the single key=value line a scenario prints on stdout.
class Report {
public:
    explicit Report(std::string_view scenario);
    Report& add(std::string_view key, std::string_view value);
    Report& add(std::string_view key, std::int64_t value);
    Report& add(std::string_view key, double value, int decimals);
    void print() const;

private:
    std::string line_;
};

double per_second(std::uint64_t count, Micros span);

}  // namespace bench
