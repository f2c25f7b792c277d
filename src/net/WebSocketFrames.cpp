/*
 * Writes unmasked server frames and reads masked client frames from a stream that may be cut at
 * any byte. FrameReader::feed() gathers a header, has startFrame() check it, then unmasks the
 * payload in place. Data payload goes to the sink piece by piece, control payload only once whole.
 * The reader's fields carry a half-read header or frame over to the next call, so the input must
 * be fed in order and without gaps.
 */
#include "net/WebSocketFrames.h"

#include <algorithm>

namespace parlo::net::ws {

namespace {
bool isControl(uint8_t opcode) { return opcode & 0x8; }

// Header size once its first two bytes are known.
size_t headerSize(const uint8_t* h) {
  // For a second byte of 0xFE, length 126 with the mask bit set, this gives 2 + 2 + 4 = 8.
  size_t size = 2;
  uint8_t len = h[1] & 0x7F;
  if (len == 126) size += 2;
  if (len == 127) size += 8;
  if (h[1] & 0x80) size += 4;
  return size;
}
}  // namespace

// Writes the shortest length form and returns the bytes used, up to 10, which out must have room
// for. 0x80 marks the frame as final. A length of 300 is written as 126, 1, 44.
size_t encodeHeader(char* out, Opcode opcode, uint64_t payloadLength) {
  out[0] = static_cast<char>(0x80 | opcode);
  if (payloadLength < 126) {
    out[1] = static_cast<char>(payloadLength);
    return 2;
  }
  if (payloadLength <= 0xFFFF) {
    out[1] = 126;
    out[2] = static_cast<char>(payloadLength >> 8);
    out[3] = static_cast<char>(payloadLength);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<char>(payloadLength >> (56 - 8 * i));
  return 10;
}

std::string encodeFrame(Opcode opcode, std::string_view payload) {
  char header[kMaxServerHeaderBytes];
  size_t n = encodeHeader(header, opcode, payload.size());
  std::string frame(header, n);
  frame.append(payload);
  return frame;
}

std::string encodeClose(uint16_t code) {
  char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return encodeFrame(kClose, std::string_view(payload, 2));
}

void unmask(char* data, size_t size, const uint8_t mask[4], uint64_t offset) {
  size_t i = 0;
  // Whole 8-byte words first, with the mask turned to the right phase.
  if (size >= 16) {
    uint8_t rotated[8];
    // offset is the payload position of data[0]. At offset 5 the word starts with mask[1], so a
    // frame split between reads keeps its phase.
    for (int k = 0; k < 8; ++k) rotated[k] = mask[(offset + static_cast<uint64_t>(k)) & 3];
    uint64_t word;
    __builtin_memcpy(&word, rotated, 8);
    for (; i + 8 <= size; i += 8) {
      uint64_t v;
      __builtin_memcpy(&v, data + i, 8);
      v ^= word;
      __builtin_memcpy(data + i, &v, 8);
    }
  }
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ mask[(offset + i) & 3]);
}

// Checks a complete header and sets up the payload state. Returns 0, or the close code for the
// fault.
uint16_t FrameReader::startFrame() {
  const uint8_t* h = header_;
  fin_ = h[0] & 0x80;
  opcode_ = h[0] & 0x0F;
  if (h[0] & 0x70) return kProtocolError;  // no extension was agreed: reserved bits stay clear
  if (!(h[1] & 0x80)) return kProtocolError;  // clients mask every frame
  uint64_t len = h[1] & 0x7F;
  size_t pos = 2;
  if (len == 126) {
    len = uint64_t(h[2]) << 8 | h[3];
    pos = 4;
  } else if (len == 127) {
    len = 0;
    for (int i = 0; i < 8; ++i) len = len << 8 | h[2 + i];
    if (len >> 63) return kProtocolError;
    pos = 10;
  }
  std::copy(h + pos, h + pos + 4, mask_);
  switch (opcode_) {
    case kContinuation:
      // A continuation needs an open message, and a new data frame must not start inside one.
      // Control frames may come between the fragments, so they leave inMessage_ alone.
      if (!inMessage_) return kProtocolError;
      break;
    case kText:
    case kBinary:
      if (inMessage_) return kProtocolError;
      break;
    case kClose:
    case kPing:
    case kPong:
      if (!fin_ || len > kMaxControlPayload) return kProtocolError;
      break;
    default:
      return kProtocolError;
  }
  // Checked on the announced length, before any payload is read. It limits one frame, not a
  // message made of several.
  if (maxFrameBytes_ > 0 && len > maxFrameBytes_) return kMessageTooBig;
  if (!isControl(opcode_)) inMessage_ = !fin_;
  payloadLength_ = len;
  payloadRead_ = 0;
  inFrame_ = true;
  control_.clear();
  return 0;
}

uint16_t FrameReader::feed(char* data, size_t size, FrameSink& sink, size_t* used) {
  if (used) *used = size;
  // A fault is final: the position in the stream is lost, so later calls return the same code and
  // read nothing.
  if (fault_) return fault_;
  const char* start = data;
  while (size > 0 || (inFrame_ && payloadRead_ == payloadLength_)) {
    if (!inFrame_) {
      // Gather the header: two bytes tell how long it is.
      size_t need = headerHave_ < 2 ? 2 : headerSize(header_);
      size_t take = std::min(need - headerHave_, size);
      std::copy(data, data + take, header_ + headerHave_);
      headerHave_ += take;
      data += take;
      size -= take;
      if (headerHave_ < 2 || headerHave_ < headerSize(header_)) continue;
      headerHave_ = 0;
      if ((fault_ = startFrame())) return fault_;
    }
    // Also reached with size 0 just after a header, so an empty ping is delivered at once.
    size_t take = static_cast<size_t>(std::min<uint64_t>(payloadLength_ - payloadRead_, size));
    unmask(data, take, mask_, payloadRead_);
    payloadRead_ += take;
    bool more = true;
    if (isControl(opcode_)) {
      control_.append(data, take);
    } else if (take > 0) {
      more = sink.onData(std::string_view(data, take));
    }
    data += take;
    size -= take;
    if (payloadRead_ == payloadLength_) {
      inFrame_ = false;
      if (isControl(opcode_)) more = sink.onControl(static_cast<Opcode>(opcode_), control_) && more;
    }
    if (!more) {
      // Counts header and payload bytes consumed. The stop may fall inside a frame; the next call
      // goes on from payloadRead_.
      if (used) *used = static_cast<size_t>(data - start);
      return 0;
    }
  }
  return 0;
}

}  // namespace parlo::net::ws
