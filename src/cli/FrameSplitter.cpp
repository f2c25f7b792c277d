#include "cli/FrameSplitter.h"

namespace parlo::cli {
namespace {

std::string withoutLeadingBreaks(std::string_view text) {
  size_t start = text.find_first_not_of("\r\n");
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

}  // namespace

void FrameSplitter::feed(std::string_view bytes, std::vector<std::string>& frames) {
  while (!bytes.empty()) {
    size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) {
      buffer_.append(bytes);
      return;
    }
    buffer_.append(bytes.substr(0, nul));
    bytes.remove_prefix(nul + 1);
    // The CR LF after a NUL belongs to the frame before; trimming it here
    // covers a break that arrives in the read after its NUL.
    frames.push_back(withoutLeadingBreaks(buffer_));
    buffer_.clear();
  }
}

std::string FrameSplitter::pending() const { return withoutLeadingBreaks(buffer_); }

}  // namespace parlo::cli
