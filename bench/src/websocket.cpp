/*
 * Builds the bytes a WebSocket client sends: the upgrade request, then NUL-terminated messages cut
 * apart and each wrapped in its own masked frame. The caller owns both the output buffer, which is
 * only appended to, and the generator state, which moves on by one step per frame.
 */
#include "websocket.hpp"

#include <cstring>

namespace bench {
namespace {

// Xorshift step: a state of 0 stays 0, so the seed must be nonzero for the masks to vary.
std::uint32_t next(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

void append_frame(std::string& wire, std::string_view payload, std::uint32_t& rng) {
    // Room for the longest header: 2 fixed bytes, 8 of length and 4 of mask.
    char header[14];
    std::size_t h = 0;
    header[h++] = static_cast<char>(0x82);
    std::uint64_t n = payload.size();
    if (n < 126) {
        header[h++] = static_cast<char>(0x80 | n);
    } else if (n <= 0xFFFF) {
        // Lengths go high byte first: 200 is written as 0xFE, 0x00, 0xC8.
        header[h++] = static_cast<char>(0x80 | 126);
        header[h++] = static_cast<char>(n >> 8);
        header[h++] = static_cast<char>(n & 0xFF);
    } else {
        header[h++] = static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) header[h++] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    std::uint32_t key = next(rng);
    char mask[4];
    std::memcpy(mask, &key, 4);
    std::memcpy(header + h, mask, 4);
    h += 4;
    wire.append(header, h);
    // An offset, not a pointer, since the append may move the buffer.
    std::size_t start = wire.size();
    wire.append(payload);
    char* p = wire.data() + start;
    for (std::size_t i = 0; i < payload.size(); ++i) p[i] = static_cast<char>(p[i] ^ mask[i & 3]);
}

}  // namespace

std::string ws_request(std::string_view host) {
    // The key is fixed: the load generator does not check the accept value.
    return "GET / HTTP/1.1\r\nHost: " + std::string(host) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nOrigin: http://bench.local\r\n\r\n";
}

bool ws_switched(std::string_view head) { return head.starts_with("HTTP/1.1 101"); }

void append_masked_frames(std::string& wire, std::string_view messages, std::uint32_t& rng) {
    while (!messages.empty()) {
        std::size_t nul = messages.find('\0');
        std::size_t end = nul == std::string_view::npos ? messages.size() : nul + 1;
        append_frame(wire, messages.substr(0, end), rng);
        messages.remove_prefix(end);
    }
}

}  // namespace bench
