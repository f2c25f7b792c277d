// The WebSocket frame reader: bytes fed in pieces of any size give the same
// payload stream, control frames and verdict as the whole input at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/WebSocketFrames.h"

namespace {
struct Record : parlo::net::ws::FrameSink {
  std::string data;
  std::vector<std::pair<int, std::string>> controls;
  bool onData(std::string_view bytes) override {
    data.append(bytes);
    return true;
  }
  bool onControl(parlo::net::ws::Opcode opcode, std::string_view payload) override {
    if (payload.size() > parlo::net::ws::kMaxControlPayload) std::abort();
    controls.emplace_back(opcode, std::string(payload));
    return true;
  }
};

uint16_t readAll(std::string bytes, size_t piece, uint64_t maxFrame, Record& r) {
  parlo::net::ws::FrameReader reader(maxFrame);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    if (uint16_t code = reader.feed(bytes.data() + at, n, r)) return code;
  }
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the frame size cap and the size of the pieces.
  uint64_t maxFrame = data[0] % 8 == 0 ? 0 : uint64_t(data[0]) * 8;
  size_t piece = data[1] % 16 + 1;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  Record whole, pieces;
  uint16_t a = readAll(bytes, bytes.size() + 1, maxFrame, whole);
  uint16_t b = readAll(bytes, piece, maxFrame, pieces);
  if (a != b) std::abort();
  if (a != 0 && a != parlo::net::ws::kProtocolError && a != parlo::net::ws::kMessageTooBig) std::abort();
  // Before a fault the reader may have passed on less of a frame when fed in
  // pieces; without one both saw the same.
  if (a == 0 && (whole.data != pieces.data || whole.controls != pieces.controls)) std::abort();
  return 0;
}
