// The frame decoder: bytes fed in pieces of any size give the same messages as
// the whole stream, and no message ever passes the length limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/FrameDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the limit and the size of the pieces.
  size_t limit = data[0] % 64;
  size_t piece = data[1] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  parlo::net::FrameDecoder decoder;
  std::vector<std::string> messages;
  bool open = true;
  for (size_t at = 0; open && at < bytes.size(); at += piece)
    open = decoder.feed(bytes.substr(at, piece), limit, [&](std::string& m) {
      messages.push_back(m);
      return true;
    });

  // The messages are the stream's NUL-separated pieces, in order, each within
  // the limit; the decoder stops at the first that is not.
  size_t start = 0, i = 0;
  for (;;) {
    size_t nul = bytes.find('\0', start);
    std::string_view expected = bytes.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    bool tooLong = limit > 0 && expected.size() > limit;
    if (nul == std::string_view::npos) {
      // The unfinished rest is held while it fits.
      if (open != !tooLong) std::abort();
      break;
    }
    if (tooLong) {
      if (open) std::abort();
      break;
    }
    if (i >= messages.size() || messages[i] != expected) std::abort();
    ++i;
    start = nul + 1;
  }
  if (i != messages.size()) std::abort();
  return 0;
}
