// Decimal formatting without allocation, for building messages.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace bench {

inline void append_number(std::string& out, std::uint64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace bench
