/*
 * Turns the bytes that TcpServer reads off one socket into whole messages, whether the peer speaks
 * the raw NUL framing or WebSocket. feed() drives a state machine: Sniff chooses Raw or Handshake
 * from the first bytes, and Handshake leads on to Frames or Done. Raw and Frames both end in
 * decode(), so the length limit and the stopping of messages work alike for them. Input left over
 * when the message callback stops is kept in held_, and the caller runs resume() on it before
 * feeding newer bytes, or messages would come out of order.
 */
#include "net/Transport.h"

#include <chrono>
#include <string_view>

#include "net/Connection.h"
#include "net/TcpServer.h"
#include "net/WebSocketHandshake.h"

namespace parlo::net {

namespace {
constexpr std::string_view kUpgradeStart = "GET ";
// How long a server-side disconnect before the first bytes waits for them.
constexpr std::chrono::milliseconds kDecideTime{1000};

// The ends count as valid: 1003 and 1007 pass, 1004 to 1006 do not. 1005 and 1006 only describe a
// close locally and may not travel in a frame.
bool validCloseCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// WebSocket frames into the NUL framing; control frames answered.
class FrameHandling : public ws::FrameSink {
 public:
  FrameHandling(Connection& c, FunctionRef<FrameDecoder::Fed(std::string_view)> decode) : c_(c), decode_(decode) {}

  // False asks the reader to stop. The flag stays unset on a closing connection, so frames() does
  // not start a second close for it.
  bool onData(std::string_view bytes) override {
    FrameDecoder::Fed fed = decode_(bytes);
    if (fed == FrameDecoder::Fed::All) return true;
    if (fed == FrameDecoder::Fed::TooLong && !c_.closing()) messageTooLong = true;
    return false;
  }

  bool onControl(ws::Opcode opcode, std::string_view payload) override {
    switch (opcode) {
      case ws::kPing:
        c_.enqueueControl(ws::encodeFrame(ws::kPong, payload));
        return true;
      case ws::kClose: {
        // The client ends the connection: echo its status code.
        uint16_t code = ws::kNormalClosure;
        if (payload.size() == 1) {
          code = ws::kProtocolError;
        } else if (payload.size() >= 2) {
          // High byte first; the casts keep bytes above 127 from turning negative. 0x03 0xE9 gives
          // 3 * 256 + 233 = 1001, which is echoed, while 1005 would be answered as a protocol
          // error.
          code = static_cast<uint16_t>(uint8_t(payload[0]) << 8 | uint8_t(payload[1]));
          if (!validCloseCode(code)) code = ws::kProtocolError;
        }
        c_.closeWebSocket(code);
        return false;
      }
      default:
        return true;  // a pong
    }
  }

  bool messageTooLong = false;

 private:
  Connection& c_;
  FunctionRef<FrameDecoder::Fed(std::string_view)> decode_;
};
}  // namespace

Transport::Transport(EndpointKind kind)
    : state_(kind == EndpointKind::XmlSocket ? State::Raw
             : kind == EndpointKind::WebSocket ? State::Handshake
                                               : State::Sniff),
      rawAllowed_(kind != EndpointKind::WebSocket) {}

Transport::~Transport() = default;
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;

// A raw endpoint knows its framing from the start, so a disconnect there has nothing to wait for.
void Transport::prepare(Connection& connection) const {
  if (state_ != State::Raw) connection.holdUntilKnown(rawAllowed_, kDecideTime);
}

struct Transport::Feed {
  const std::shared_ptr<Connection>& c;
  ConnectionHandler& handler;
  MessageFn onMessage;
};

// On Stopped the bytes are kept here, already free of WebSocket framing, for resume() to decode
// again.
FrameDecoder::Fed Transport::decode(const Feed& f, std::string_view bytes) {
  FrameDecoder::Fed fed = decoder_.feedLimited(bytes, [&] { return f.handler.maxMessageLength(*f.c); }, f.onMessage);
  if (fed == FrameDecoder::Fed::Stopped) held().messages.append(bytes);
  return fed;
}

Transport::HeldInput& Transport::held() {
  if (!held_) held_ = std::make_unique<HeldInput>();
  return *held_;
}

bool Transport::feed(const std::shared_ptr<Connection>& c, ConnectionHandler& handler, char* data, size_t size,
                     MessageFn onMessage) {
  Feed f{c, handler, onMessage};
  switch (state_) {
    case State::Raw:
      return decode(f, std::string_view(data, size)) != FrameDecoder::Fed::TooLong;
    case State::Frames:
      return frames(f, data, size);
    case State::Sniff:
      pending_.append(data, size);
      // The read that completes the prefix may hold the whole request, and no later event would
      // tell of it, so the handshake is tried at once.
      return sniff(f) && (state_ != State::Handshake || handshake(f));
    case State::Handshake:
      pending_.append(data, size);
      return handshake(f);
    case State::Done:
      return true;
  }
  return true;
}

// Compares only what has arrived: "GE" still matches and waits for more, "GET " moves on to
// Handshake, and "<a" goes raw at once.
bool Transport::sniff(const Feed& f) {
  size_t n = std::min(pending_.size(), kUpgradeStart.size());
  if (std::string_view(pending_).substr(0, n) == kUpgradeStart.substr(0, n)) {
    if (n == kUpgradeStart.size()) state_ = State::Handshake;
    return true;  // an upgrade, or too few bytes to tell
  }
  state_ = State::Raw;
  f.c->startRaw();
  std::string bytes;
  bytes.swap(pending_);
  if (f.c->closing()) return true;  // a refusal was waiting for these bytes; they are not read
  return decode(f, bytes) != FrameDecoder::Fed::TooLong;
}

bool Transport::handshake(const Feed& f) {
  Connection& c = *f.c;
  // Fewer than four bytes are not judged yet. Where raw is allowed, sniff() has matched the prefix
  // before.
  if (!rawAllowed_ && pending_.size() >= kUpgradeStart.size() &&
      std::string_view(pending_).substr(0, kUpgradeStart.size()) != kUpgradeStart) {
    state_ = State::Done;  // not HTTP at all on an endpoint for WebSocket only
    c.abort();
    return false;
  }
  size_t end = ws::requestEnd(pending_);
  if (end == 0 && pending_.size() <= ws::kMaxRequestBytes) return true;
  const WebSocketOptions& options = f.handler.webSocketOptions();
  // An end of 0 here means an unfinished request that has already outgrown the limit.
  ws::HandshakeResult result = end == 0 || end > ws::kMaxRequestBytes
                                   ? ws::refuseTooLarge()
                                   : ws::answerHandshake(std::string_view(pending_).substr(0, end), options.handshake);
  if (!result.accepted) {
    state_ = State::Done;
    pending_.clear();
    f.handler.onWebSocketRefused(f.c, result.refusal);
    c.refuseHandshake(std::move(result.answer));
    return true;
  }
  if (!c.startWebSocket(std::move(result.answer))) {
    state_ = State::Done;  // it went raw meanwhile (no handshake within the wait)
    return true;
  }
  state_ = State::Frames;
  reader_ = std::make_unique<ws::FrameReader>(options.maxFrameBytes);
  // Bytes behind the request are off the socket already. Of 230 bytes with a 200-byte request, the
  // last 30 are copied out before the buffer is released.
  std::string rest = pending_.substr(end);
  pending_.clear();
  pending_.shrink_to_fit();
  if (c.closing()) return true;  // refused at admission: its answer is on its way
  f.handler.onWebSocketOpen(f.c, result);
  if (rest.empty() || c.closing()) return true;
  return frames(f, rest.data(), rest.size());
}

// Returns true even after a fault: the peer is told by a close frame, whereas false could make the
// caller drop the connection at once.
bool Transport::frames(const Feed& f, char* data, size_t size) {
  Connection& c = *f.c;
  auto decodeBytes = [&](std::string_view bytes) { return decode(f, bytes); };
  FrameHandling handling(c, decodeBytes);
  size_t used = size;
  uint16_t fault = reader_->feed(data, size, handling, &used);
  if (fault) {
    c.closeWebSocket(fault);
  } else if (handling.messageTooLong) {
    c.closeWebSocket(ws::kMessageTooBig);
  } else if (used < size) {
    // With 60 of 100 bytes used, the other 40 wait here still framed.
    held().frames.append(data + used, size - used);
  }
  return true;
}

// False only for a raw message over the limit. Held messages came before the held frames, so they
// are decoded first.
bool Transport::resume(const std::shared_ptr<Connection>& c, ConnectionHandler& handler, MessageFn onMessage) {
  Feed f{c, handler, onMessage};
  if (!held_) return true;
  // Taken out whole: feeding them again may hold a part anew.
  std::unique_ptr<HeldInput> input = std::move(held_);
  if (!input->messages.empty()) {
    std::string& messages = input->messages;
    switch (decode(f, messages)) {
      case FrameDecoder::Fed::All:
        break;
      case FrameDecoder::Fed::Stopped:
        // decode() has just made a new held_ for the messages; without this move the frames behind
        // them would be lost with input.
        held().frames = std::move(input->frames);
        return true;  // held again, with the frames behind them
      case FrameDecoder::Fed::TooLong:
        if (state_ != State::Frames) return false;
        if (!c->closing()) c->closeWebSocket(ws::kMessageTooBig);
        return true;
    }
  }
  if (input->frames.empty()) return true;
  return frames(f, input->frames.data(), input->frames.size());
}

}  // namespace parlo::net
