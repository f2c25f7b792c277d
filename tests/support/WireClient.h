#pragma once
// A blocking test client of the XML socket protocol over real TCP.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlo::test {

class WireClient {
 public:
  explicit WireClient(uint16_t port, const std::string& host = "127.0.0.1");
  // A client whose socket receive buffer is set to `receiveBuffer` bytes
  // before it connects (a small one makes a slow reader).
  WireClient(uint16_t port, int receiveBuffer);
  // A client whose connection comes from `sourceIp` (another loopback
  // address, such as 127.0.0.2), so the server sees another peer.
  WireClient(uint16_t port, const std::string& host, const std::string& sourceIp);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends the text followed by one NUL.
  void send(const std::string& message);
  // Sends bytes as they are.
  void sendRaw(const std::string& bytes);

  // The next frame: the bytes up to the next NUL, the CR LF that follows a
  // server frame taken off. None when nothing came in time or the peer closed.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The body of the next frame without "<protocol>" and "</protocol>".
  std::string receiveBody(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Frames until one contains `needle`; returns that frame's body, or "".
  std::string receiveUntil(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when the peer has closed the connection (after any pending frames were read).
  bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // No frame arrives within the time.
  bool silentFor(std::chrono::milliseconds time);
  // Everything received so far that was not a whole frame yet.
  const std::string& pending() const { return buffer_; }

  // Protocol shortcuts: send and return the answer's body.
  std::string login(const std::string& nick, const std::string& domain = "demo", const std::string& password = "demo",
                    const std::string& sid = "1");
  std::string roomLogin(const std::string& room, const std::string& password = "", const std::string& sid = "2");

 private:
  WireClient(uint16_t port, const std::string& host, int receiveBuffer, const std::string& sourceIp = "");
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// "<protocol>" + body + "</protocol>"
std::string wrap(const std::string& body);

}  // namespace parlo::test
