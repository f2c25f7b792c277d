#include "net/ProxyHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace parlo::net::proxy {

namespace {

constexpr std::string_view kV1Start = "PROXY ";
constexpr std::string_view kV2Signature("\r\n\r\n\0\r\nQUIT\n", 12);

// Version 2: the command (low nibble of byte 12), the address family (high
// nibble of byte 13) and the transport (its low nibble).
constexpr uint8_t kVersion2 = 0x2;
constexpr uint8_t kCommandLocal = 0x0;
constexpr uint8_t kCommandProxy = 0x1;
constexpr uint8_t kFamilyInet = 0x1;
constexpr uint8_t kFamilyInet6 = 0x2;
constexpr uint8_t kFamilyUnix = 0x3;
constexpr uint8_t kTransportStream = 0x1;
constexpr uint8_t kTransportDgram = 0x2;
// Source and destination address, then source and destination port.
constexpr size_t kInetBlock = 4 + 4 + 2 + 2;
constexpr size_t kInet6Block = 16 + 16 + 2 + 2;

Parse malformed(std::string why) {
  Parse p;
  p.status = Status::Malformed;
  p.error = std::move(why);
  return p;
}

Parse done(size_t consumed, std::optional<Source> source = std::nullopt) {
  Parse p;
  p.status = Status::Done;
  p.consumed = consumed;
  p.source = std::move(source);
  return p;
}

bool startsLike(std::string_view bytes, std::string_view start) {
  size_t n = std::min(bytes.size(), start.size());
  return bytes.substr(0, n) == start.substr(0, n);
}

// `address`: the address's bytes in network order, wherever they lie.
std::string addressText(int family, const void* address) {
  in6_addr a{};  // room for either family, aligned
  std::memcpy(&a, address, family == AF_INET6 ? sizeof(in6_addr) : sizeof(in_addr));
  // A balancer listening on IPv6 names its IPv4 clients this way.
  if (family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&a)) return addressText(AF_INET, &a.s6_addr[12]);
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(family, &a, text, sizeof text) ? std::string(text) : std::string();
}

// A decimal port as version 1 writes it: no sign, no leading zero.
std::optional<uint16_t> portOf(std::string_view text) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint32_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(ch - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return fields;
    line.remove_prefix(space + 1);
  }
}

Parse parseV1(std::string_view bytes) {
  if (!startsLike(bytes, kV1Start)) return malformed("not a PROXY header");
  size_t lf = bytes.substr(0, kMaxV1Bytes).find('\n');
  if (lf == std::string_view::npos)
    return bytes.size() >= kMaxV1Bytes ? malformed("version 1 line longer than 107 bytes") : Parse{};
  if (lf < kV1Start.size() || bytes[lf - 1] != '\r') return malformed("version 1 line not ended by CR LF");
  std::string_view line = bytes.substr(kV1Start.size(), lf - 1 - kV1Start.size());
  std::vector<std::string_view> fields = fieldsOf(line);
  // UNKNOWN: the proxy relays a connection it cannot describe; the rest of the line says nothing.
  if (fields[0] == "UNKNOWN") return done(lf + 1);
  int family = fields[0] == "TCP4" ? AF_INET : fields[0] == "TCP6" ? AF_INET6 : AF_UNSPEC;
  if (family == AF_UNSPEC) return malformed("version 1 protocol neither TCP4, TCP6 nor UNKNOWN");
  if (fields.size() != 5) return malformed("version 1 line without two addresses and two ports");
  in6_addr source{}, destination{};  // large enough for either family
  if (inet_pton(family, std::string(fields[1]).c_str(), &source) != 1 ||
      inet_pton(family, std::string(fields[2]).c_str(), &destination) != 1)
    return malformed("version 1 address not of its protocol");
  std::optional<uint16_t> sourcePort = portOf(fields[3]);
  if (!sourcePort || !portOf(fields[4])) return malformed("version 1 port not a number from 0 to 65535");
  return done(lf + 1, Source{addressText(family, &source), *sourcePort});
}

Parse parseV2(std::string_view bytes) {
  if (!startsLike(bytes, kV2Signature)) return malformed("not a PROXY header");
  if (bytes.size() < kV2FixedBytes) return {};
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (byte(12) >> 4 != kVersion2) return malformed("version 2 signature with another version");
  uint8_t command = byte(12) & 0x0F;
  if (command != kCommandLocal && command != kCommandProxy) return malformed("version 2 command unknown");
  uint8_t family = byte(13) >> 4, transport = byte(13) & 0x0F;
  if (family > kFamilyUnix || transport > kTransportDgram) return malformed("version 2 address family unknown");
  size_t length = static_cast<size_t>(byte(14)) << 8 | byte(15);
  if (length > kMaxV2PayloadBytes) return malformed("version 2 header longer than 1040 bytes");
  if (bytes.size() < kV2FixedBytes + length) return {};
  size_t total = kV2FixedBytes + length;
  // LOCAL: the proxy's own connection (a health check); the block is ignored.
  if (command == kCommandLocal) return done(total);
  const char* block = bytes.data() + kV2FixedBytes;
  auto portAt = [&](size_t at) {
    return static_cast<uint16_t>(byte(kV2FixedBytes + at) << 8 | byte(kV2FixedBytes + at + 1));
  };
  if (family == kFamilyInet && transport == kTransportStream) {
    if (length < kInetBlock) return malformed("version 2 IPv4 address block too short");
    return done(total, Source{addressText(AF_INET, block), portAt(8)});
  }
  if (family == kFamilyInet6 && transport == kTransportStream) {
    if (length < kInet6Block) return malformed("version 2 IPv6 address block too short");
    return done(total, Source{addressText(AF_INET6, block), portAt(32)});
  }
  // Unspecified, UNIX sockets, datagrams: valid, but nothing this server can
  // use as a client address, so the connection keeps the proxy's.
  return done(total);
}

}  // namespace

Parse parseProxyHeader(std::string_view bytes) {
  if (bytes.empty()) return {};
  return bytes[0] == kV2Signature[0] ? parseV2(bytes) : parseV1(bytes);
}

}  // namespace parlo::net::proxy
