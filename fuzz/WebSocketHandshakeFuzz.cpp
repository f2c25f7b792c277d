// The WebSocket handshake: any request gets either a 101 answer with a
// well-formed accept key or a complete HTTP refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/WebSocketHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t end = parlo::net::ws::requestEnd(text);
  if (end > text.size()) std::abort();
  // An end of 0 means no end was found; the whole text then goes in, so unfinished requests are
  // tried too.
  std::string_view request = end > 0 ? text.substr(0, end) : text;
  static const parlo::WebSocketHandshakePolicy strict{"/chat", {"https://games.example"}};
  static const parlo::WebSocketHandshakePolicy open;
  for (const parlo::WebSocketHandshakePolicy* p : {&strict, &open}) {
    auto r = parlo::net::ws::answerHandshake(request, *p);
    if (r.answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    if (r.answer.find("\r\n\r\n") == std::string::npos) std::abort();
    // Checked both ways: an accepted request must have the 101 status line, and a refused one must
    // not.
    if (r.accepted != (r.answer.rfind("HTTP/1.1 101 ", 0) == 0)) std::abort();
    if (r.accepted) {
      size_t at = r.answer.find("Sec-WebSocket-Accept: ");
      // The header name with its colon and blank takes 22 characters, and the Base64 form of a
      // 20-byte SHA-1 digest takes 28, so the line must end exactly 50 after its start.
      if (at == std::string::npos || r.answer.find("\r\n", at) != at + 22 + 28) std::abort();
    } else if (r.refusal.empty()) {
      std::abort();
    }
  }
  return 0;
}
