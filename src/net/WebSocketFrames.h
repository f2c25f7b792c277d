#pragma once
// WebSocket frames (RFC 6455 section 5): the header encoder for the frames
// the server sends, and a streaming reader for the frames clients send.
// Pure code without sockets. Not thread safe: one reader per connection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parlo::net::ws {

enum Opcode : uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close status codes the server uses.
enum CloseCode : uint16_t {
  kNormalClosure = 1000,
  kProtocolError = 1002,
  kMessageTooBig = 1009,
};

constexpr size_t kMaxHeaderBytes = 14;
constexpr size_t kMaxServerHeaderBytes = 10;
constexpr size_t kMaxControlPayload = 125;

// Writes the header of one unmasked, final frame into `out` (at least
// kMaxServerHeaderBytes) and returns its size.
size_t encodeHeader(char* out, Opcode opcode, uint64_t payloadLength);
// The size encodeHeader gives for that payload length.
constexpr size_t headerSize(uint64_t payloadLength) { return payloadLength < 126 ? 2 : payloadLength <= 0xFFFF ? 4 : 10; }
// A whole unmasked final frame.
std::string encodeFrame(Opcode opcode, std::string_view payload);
// A close frame with a status code (and no reason).
std::string encodeClose(uint16_t code);

// XORs bytes with the 4-byte mask; `offset` is the position of data[0] in the
// frame's payload.
void unmask(char* data, size_t size, const uint8_t mask[4], uint64_t offset);

// Where the reader hands what it has read.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Part of the payload of a data frame (text, binary or continuation),
  // unmasked. Frame and message boundaries are not reported: the payloads
  // form one byte stream. False stops reading.
  virtual bool onData(std::string_view bytes) = 0;
  // A whole control frame (close, ping or pong), unmasked. False stops reading.
  virtual bool onControl(Opcode opcode, std::string_view payload) = 0;
};

// Reads client frames from a byte stream. Clients must mask their frames;
// control frames must be final and at most 125 bytes; a continuation only
// follows an unfinished data frame, a new data frame only a finished one.
class FrameReader {
 public:
  explicit FrameReader(uint64_t maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

  // Reads what `data` holds (unmasking the payloads in place). Returns 0 while
  // all is well (also when the sink asked to stop), else the close code for
  // the fault (kProtocolError, kMessageTooBig); after a fault it reads nothing more.
  // `used`, when given, tells how many bytes of `data` were read: all of them
  // unless the sink asked to stop; then the bytes up to the end of the piece
  // it was given, so that the rest can be fed later.
  uint16_t feed(char* data, size_t size, FrameSink& sink, size_t* used = nullptr);

 private:
  uint16_t startFrame();

  const uint64_t maxFrameBytes_;
  uint8_t header_[kMaxHeaderBytes] = {};
  size_t headerHave_ = 0;
  bool inFrame_ = false;  // the header is read; the payload follows
  uint8_t opcode_ = 0;
  bool fin_ = false;
  uint8_t mask_[4] = {};
  uint64_t payloadLength_ = 0;
  uint64_t payloadRead_ = 0;
  bool inMessage_ = false;  // a data frame without FIN was read
  std::string control_;     // payload of the control frame being read
  uint16_t fault_ = 0;
};

}  // namespace parlo::net::ws
