// The client side of WebSocket for the load generator: the opening request,
// masked binary frames out (one per message, as Ruffle sends them) and the
// payloads of the server's frames in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// A browser-like upgrade request for "/".
std::string ws_request(std::string_view host);
// The status line of a complete answer head says 101.
bool ws_switched(std::string_view head);

// Appends every NUL-terminated message of `messages` as one masked binary
// frame (a trailing piece without NUL goes as a frame of its own).
void append_masked_frames(std::string& wire, std::string_view messages, std::uint32_t& rng);

// Server frames (unmasked) to payload bytes; control frames are skipped.
class WsReader {
public:
    template <class OnPayload>
    void feed(const char* data, std::size_t len, OnPayload&& on_payload);

private:
    unsigned char header_[10] = {};
    std::size_t have_ = 0;
    std::uint64_t left_ = 0;  // payload bytes of the current frame still to come
    bool data_ = false;       // the current frame carries data
    bool in_frame_ = false;
};

template <class OnPayload>
void WsReader::feed(const char* data, std::size_t len, OnPayload&& on_payload) {
    while (len > 0) {
        if (!in_frame_) {
            std::size_t need = 2;
            if (have_ >= 2) need = (header_[1] & 0x7F) == 126 ? 4 : (header_[1] & 0x7F) == 127 ? 10 : 2;
            while (have_ < need && len > 0) {
                header_[have_++] = static_cast<unsigned char>(*data++);
                --len;
                if (have_ == 2) need = (header_[1] & 0x7F) == 126 ? 4 : (header_[1] & 0x7F) == 127 ? 10 : 2;
            }
            if (have_ < need) return;
            std::uint64_t n = header_[1] & 0x7F;
            if (n == 126) n = std::uint64_t(header_[2]) << 8 | header_[3];
            if (n == 127) {
                n = 0;
                for (int i = 2; i < 10; ++i) n = n << 8 | header_[i];
            }
            std::uint8_t opcode = header_[0] & 0x0F;
            data_ = opcode <= 2;
            left_ = n;
            have_ = 0;
            in_frame_ = true;
        }
        std::size_t take = left_ < len ? static_cast<std::size_t>(left_) : len;
        if (data_ && take > 0) on_payload(data, take);
        data += take;
        len -= take;
        left_ -= take;
        if (left_ == 0) in_frame_ = false;
    }
}

}  // namespace bench
