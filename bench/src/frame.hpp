// Inbound framing: the server ends every message with NUL, CR, LF. We split at
// NUL and drop the CR LF that starts the next piece, then pick apart the few
// attributes the checks need without building a DOM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace bench {

enum class FrameKind { response, received, other };

struct Frame {
    std::string_view raw;
    FrameKind kind = FrameKind::other;
    std::string_view head;        // attributes of the element inside <protocol>
    std::string_view body;        // what sits between that element's tags
    std::string_view action;
    std::string_view sid;
    std::string_view sent_from;
    std::string_view error_code;  // empty when absent
    std::string_view data;        // text of <data>...</data>, empty otherwise
    std::int64_t received_at = 0; // microseconds, see clock.hpp; set by the connection

    // Any attribute of the head element, empty when absent.
    std::string_view attr(std::string_view name) const;
    // errorCode as a number, -1 when absent or malformed.
    int error() const;
    // sid as a number; false when absent or not a number.
    bool sid_number(std::uint64_t& out) const;
};

Frame parse_frame(std::string_view raw);

// Looks up name="value" in a run of attributes.
std::string_view find_attr(std::string_view attrs, std::string_view name);

// Accumulates a byte stream and hands out complete frames.
class FrameSplitter {
public:
    template <class OnFrame>
    void feed(const char* data, std::size_t len, OnFrame&& on_frame);

    std::size_t pending_bytes() const { return pending_.size(); }

private:
    template <class OnFrame>
    static std::size_t split(const char* data, std::size_t len, OnFrame& on_frame);

    std::string pending_;
};

template <class OnFrame>
std::size_t FrameSplitter::split(const char* data, std::size_t len, OnFrame& on_frame) {
    std::size_t pos = 0;
    while (pos < len) {
        const void* nul = std::memchr(data + pos, '\0', len - pos);
        if (!nul) break;
        std::size_t end = static_cast<const char*>(nul) - data;
        std::size_t start = pos;
        while (start < end && (data[start] == '\r' || data[start] == '\n')) ++start;
        pos = end + 1;
        if (!on_frame(std::string_view(data + start, end - start))) return len;
    }
    return pos;
}

// on_frame returns false to stop (e.g. the connection got closed meanwhile).
template <class OnFrame>
void FrameSplitter::feed(const char* data, std::size_t len, OnFrame&& on_frame) {
    if (pending_.empty()) {
        std::size_t used = split(data, len, on_frame);
        if (used < len) pending_.assign(data + used, len - used);
        return;
    }
    pending_.append(data, len);
    std::string work;
    work.swap(pending_);
    std::size_t used = split(work.data(), work.size(), on_frame);
    if (used < work.size()) pending_.assign(work, used, std::string::npos);
}

}  // namespace bench
