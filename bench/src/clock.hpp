// Monotonic time in microseconds, the unit every figure is measured in.
#pragma once

#include <chrono>
#include <cstdint>

namespace bench {

using Micros = std::int64_t;

inline Micros now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr Micros seconds_us(double s) { return static_cast<Micros>(s * 1e6); }
constexpr Micros millis_us(double ms) { return static_cast<Micros>(ms * 1e3); }

}  // namespace bench
