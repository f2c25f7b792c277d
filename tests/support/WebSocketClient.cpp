/*
 * Upgrades a TCP connection to WebSocket and then translates between messages and frames. Received
 * bytes gather in raw_; handshake() cuts the answer's head off them, and parseFrames() moves each
 * whole frame to frames_ and, for data frames, its payload to buffer_, where message reading finds
 * it. A handshake must come before any frame is sent or awaited.
 */
#include "support/WebSocketClient.h"

#include <random>

#include "net/Base64.h"
#include "net/WebSocketFrames.h"

namespace parlo::test {

namespace {
std::string randomBytes(size_t n) {
  // One generator per thread, seeded once, supplies both the handshake keys and the frame masks.
  static thread_local std::mt19937 gen(std::random_device{}());
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Only ASCII letters change, whatever the locale, which is enough for header names.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

WebSocketClient::WebSocketClient(uint16_t port) : WireClient(port) {}

WebSocketClient::WebSocketClient(uint16_t port, int receiveBuffer) : WireClient(port, receiveBuffer) {}

std::map<std::string, std::string> WebSocketClient::browserHeaders(const std::string& origin) {
  return {{"Host", "127.0.0.1"},
          {"Upgrade", "websocket"},
          {"Connection", "Upgrade"},
          {"Sec-WebSocket-Key", net::base64Encode(randomBytes(16))},
          {"Sec-WebSocket-Version", "13"},
          {"Origin", origin},
          {"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"}};
}

int WebSocketClient::handshake(const std::map<std::string, std::string>& headers, const std::string& path) {
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  // Cleared first, so that key() is empty after a handshake that sent no key.
  key_.clear();
  for (auto& [name, value] : headers) {
    if (value.empty()) continue;
    request += name + ": " + value + "\r\n";
    if (name == "Sec-WebSocket-Key") key_ = value;
  }
  sendRaw(request + "\r\n");
  // The five seconds cover the whole head, however many reads it takes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t end;
  while ((end = raw_.find("\r\n\r\n")) == std::string::npos)
    if (!readSocket(raw_, deadline)) return 0;
  head_ = raw_.substr(0, end + 4);
  // What follows the head stays in raw_: a server may send its first frames together with the 101
  // answer.
  raw_.erase(0, end + 4);
  if (head_.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
  // The prefix checked above has 9 characters, so "HTTP/1.1 101 Switching Protocols" is read from
  // the "1" of 101.
  int status = std::atoi(head_.c_str() + 9);
  if (status != 101) {
    // A refusal's body is not part of any frame.
    raw_.clear();
  }
  // Handles frames that came with the head at once; a later wait would otherwise need new bytes
  // before it saw them.
  parseFrames();
  return status;
}

bool WebSocketClient::open(const std::string& origin) { return handshake(browserHeaders(origin)) == 101; }

// Walks the head from line end to line end, which passes over the status line. The first header of
// that name wins. Spaces before the value are dropped, and a header without a value gives an empty
// string, not none.
std::optional<std::string> WebSocketClient::answerHeader(const std::string& name) const {
  size_t pos = head_.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head_.size()) {
    size_t start = pos + 2, eol = head_.find("\r\n", start);
    std::string line = head_.substr(start, eol - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos && colon == name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) { return lower(a) == lower(b); })) {
      size_t v = line.find_first_not_of(' ', colon + 1);
      return v == std::string::npos ? std::string() : line.substr(v);
    }
    pos = eol;
  }
  return std::nullopt;
}

// The length takes one of three forms, always with the mask bit 0x80. A final binary frame of 5
// bytes starts 82 85; one of 300 bytes starts 82 FE 01 2C; from 65536 bytes on, FF is followed by
// eight length bytes, highest first.
void WebSocketClient::sendFrame(uint8_t opcode, const std::string& payload, bool fin) {
  std::string frame;
  frame += static_cast<char>((fin ? 0x80 : 0) | opcode);
  uint64_t n = payload.size();
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  // The mask goes out before the payload, and byte i is combined with mask byte i % 4.
  std::string mask = randomBytes(4);
  frame += mask;
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  sendRaw(frame);
}

void WebSocketClient::send(const std::string& message) { sendFrame(net::ws::kBinary, message + std::string(1, '\0')); }

// Succeeds once at least one whole frame has been added. Counting frames_ too lets a ping or an
// empty data frame count as progress, while half a frame only leads to another read.
bool WebSocketClient::fill(std::chrono::steady_clock::time_point deadline) {
  size_t before = buffer_.size() + frames_.size();
  while (readSocket(raw_, deadline)) {
    parseFrames();
    if (buffer_.size() + frames_.size() != before) return true;
  }
  return false;
}

// Takes nothing from raw_ until a frame is complete, so a frame split over several reads is parsed
// again from its first byte.
void WebSocketClient::parseFrames() {
  for (;;) {
    if (raw_.size() < 2) return;
    auto b = [&](size_t i) { return static_cast<uint8_t>(raw_[i]); };
    size_t pos = 2;
    uint64_t len = b(1) & 0x7F;
    if (len == 126) {
      if (raw_.size() < 4) return;
      len = uint64_t(b(2)) << 8 | b(3);
      pos = 4;
    } else if (len == 127) {
      if (raw_.size() < 10) return;
      len = 0;
      for (int i = 0; i < 8; ++i) len = len << 8 | b(2 + static_cast<size_t>(i));
      pos = 10;
    }
    if (b(1) & 0x80) pos += 4;  // a server must not mask; tests look at frames() to see it
    if (raw_.size() < pos + len) return;
    // The payload of a masked frame is kept as received, without undoing the mask.
    Frame f{static_cast<uint8_t>(b(0) & 0x0F), (b(0) & 0x80) != 0, raw_.substr(pos, len)};
    raw_.erase(0, pos + len);
    // Control frames stay out of buffer_, or their payload would end up inside a message.
    if (f.opcode == net::ws::kBinary || f.opcode == net::ws::kText || f.opcode == net::ws::kContinuation)
      buffer_ += f.payload;
    frames_.push_back(std::move(f));
  }
}

// Looks at the stored frames first, so one that has already arrived is returned without reading.
// Others keep their order. A data frame taken here has its payload still in buffer_, where
// receive() finds it.
std::optional<WebSocketClient::Frame> WebSocketClient::waitForFrame(uint8_t opcode, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
      if (it->opcode != opcode) continue;
      Frame f = *it;
      frames_.erase(it);
      return f;
    }
    if (!readSocket(raw_, deadline)) return std::nullopt;
    parseFrames();
  }
}

}  // namespace parlo::test
