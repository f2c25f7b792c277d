#pragma once
// A blocking WebSocket test client over real TCP that behaves as a browser's
// does (masked frames, Ruffle's way of sending: each message with its NUL in
// one binary frame). Received data frames feed WireClient's message reading,
// so receive(), login() and the rest work as for a TCP client.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/WireClient.h"

namespace parlo::test {

class WebSocketClient : public WireClient {
 public:
  // Connects; handshake() or open() does the upgrade.
  explicit WebSocketClient(uint16_t port);
  // With the socket receive buffer set to `receiveBuffer` bytes (a slow reader).
  WebSocketClient(uint16_t port, int receiveBuffer);

  // The request headers a browser sends (Host, Upgrade, Connection, a fresh
  // Sec-WebSocket-Key, version 13, Origin, Sec-WebSocket-Extensions).
  static std::map<std::string, std::string> browserHeaders(const std::string& origin = "http://games.example");
  // Sends a GET for `path` with the headers (an empty value leaves one out)
  // and reads the answer's head. Returns its status code, 0 when none came.
  int handshake(const std::map<std::string, std::string>& headers = browserHeaders(), const std::string& path = "/");
  // The browser's handshake; true when the server switched protocols.
  bool open(const std::string& origin = "http://games.example");
  // An answer header (name in any case), or none.
  std::optional<std::string> answerHeader(const std::string& name) const;
  const std::string& answerHead() const { return head_; }
  // The Sec-WebSocket-Key of the last handshake.
  const std::string& key() const { return key_; }

  // One masked frame.
  void sendFrame(uint8_t opcode, const std::string& payload, bool fin = true);
  // The message and its NUL in one binary frame.
  void send(const std::string& message) override;

  struct Frame {
    uint8_t opcode = 0;
    bool fin = true;
    std::string payload;
  };
  // Every frame received so far, in order (data frames also feed receive()).
  const std::deque<Frame>& frames() const { return frames_; }
  // Waits for a frame with the opcode; returns it and drops it from frames().
  std::optional<Frame> waitForFrame(uint8_t opcode, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Bytes received after the handshake that do not form a whole frame yet.
  const std::string& unparsed() const { return raw_; }

 protected:
  bool fill(std::chrono::steady_clock::time_point deadline) override;

 private:
  void parseFrames();

  std::string raw_;
  std::string head_;
  std::string key_;
  std::deque<Frame> frames_;
};

}  // namespace parlo::test
