/*
 * Splits a store address into a Unix path or a host and port, returning none for malformed text.
 */
#include "core/ClusterSettings.h"

#include <charconv>

namespace parlo {

std::optional<StoreAddress> parseStoreAddress(const std::string& text) {
  StoreAddress a;
  if (text.starts_with("unix:")) {
    a.unixPath = text.substr(5);
    if (a.unixPath.empty()) return std::nullopt;
    return a;
  }
  // The last colon is taken, so the colons inside "[::1]:6379" stay with the host.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  a.host = text.substr(0, colon);
  // "[::1]:6379": the brackets only mark where the address ends.
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  unsigned port = 0;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(begin, end, port);
  // "6379x" stops the parse before the end, and 70000 parses but fails the range check.
  if (ec != std::errc() || at != end || port < 1 || port > 65535) return std::nullopt;
  a.port = static_cast<uint16_t>(port);
  return a;
}

}  // namespace parlo
