/*
 * Stores each entry as a masked base and a mask in host byte order, so a lookup parses the address
 * once and then needs one AND and one comparison per range.
 */
#include "core/AddressRanges.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>

namespace parlo {

namespace {
std::optional<uint32_t> ipv4Of(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}
}  // namespace

bool AddressRanges::add(std::string_view entry) {
  size_t slash = entry.find('/');
  // Without a slash, find() gives npos and substr() returns the whole entry, which keeps the
  // 32-bit prefix.
  std::optional<uint32_t> address = ipv4Of(std::string(entry.substr(0, slash)));
  if (!address) return false;
  int bits = 32;
  if (slash != std::string_view::npos) {
    std::string_view length = entry.substr(slash + 1);
    if (length.empty() || length.size() > 2) return false;
    bits = 0;
    for (char ch : length) {
      if (ch < '0' || ch > '9') return false;
      bits = bits * 10 + (ch - '0');
    }
    if (bits > 32) return false;
  }
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  ranges_.push_back(Range{*address & mask, mask});
  return true;
}

bool AddressRanges::contains(const std::string& address) const {
  if (ranges_.empty()) return false;
  std::optional<uint32_t> a = ipv4Of(address);
  if (!a) return false;
  for (const Range& r : ranges_)
    if ((*a & r.mask) == r.base) return true;
  return false;
}

}  // namespace parlo
