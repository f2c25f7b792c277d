// Nicknames are <prefix><6-digit client id>, e.g. "bk3z000042": unique within a
// run, and the prefix differs between runs so that repeated runs against one
// server do not collide. Room names are the ones bench/home/Parlo.config lists.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

class ClientNames {
public:
    explicit ClientNames(std::string prefix) : prefix_(std::move(prefix)) {}

    std::uint32_t next_id() { return next_id_++; }

    std::string nick(std::uint32_t id) const {
        char digits[7];
        std::uint32_t v = id % 1000000;
        for (int i = 5; i >= 0; --i, v /= 10) digits[i] = static_cast<char>('0' + v % 10);
        digits[6] = '\0';
        return prefix_ + digits;
    }

    std::optional<std::uint32_t> id_of(std::string_view nick) const {
        if (nick.size() != prefix_.size() + 6 || !nick.starts_with(prefix_)) return std::nullopt;
        std::uint32_t id = 0;
        auto digits = nick.substr(prefix_.size());
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
        return id;
    }

    // A nickname this program made in another run (another prefix): a client
    // of an earlier run against the same server, maybe still on its way out.
    bool from_other_run(std::string_view nick) const {
        if (nick.size() < 7 || nick[0] != 'b' || nick.starts_with(prefix_)) return false;
        for (char c : nick.substr(nick.size() - 6))
            if (c < '0' || c > '9') return false;
        return true;
    }

private:
    std::string prefix_;
    std::uint32_t next_id_ = 1;
};

inline std::string numbered_room(std::int64_t index) { return "bench-r" + std::to_string(index); }
constexpr std::int64_t kNumberedRooms = 50;  // bench-r0 .. bench-r49
constexpr std::string_view kEchoRoom = "bench-echo";
constexpr std::string_view kSlowRoom = "bench-slow";
constexpr std::string_view kRampRoom = "bench-ramp";

}  // namespace bench
