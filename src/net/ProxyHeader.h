#pragma once
// The PROXY protocol header (versions 1 and 2) that a TCP balancer such as
// HAProxy sends before the client's own bytes, naming the client it relays.
// A pure function over the bytes received so far, so a reader feeds it the
// prefix it holds and learns whether the header is whole, broken or not yet
// complete. Thread safe (no state).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlo::net::proxy {

// The longest version 1 header, its CR LF included.
constexpr size_t kMaxV1Bytes = 107;
// The fixed part of a version 2 header, and the most address and TLV bytes
// accepted after it (a balancer's TLVs are a few dozen bytes).
constexpr size_t kV2FixedBytes = 16;
constexpr size_t kMaxV2PayloadBytes = 1024;
// The most bytes a header may take: a reader never needs more in hand.
constexpr size_t kMaxHeaderBytes = kV2FixedBytes + kMaxV2PayloadBytes;

enum class Status { NeedMore, Done, Malformed };

// The client the proxy relays: its address as text (IPv4 dotted, IPv6 as
// inet_ntop writes it; an IPv4-mapped IPv6 address as plain IPv4) and port.
struct Source {
  std::string address;
  uint16_t port = 0;
};

struct Parse {
  Status status = Status::NeedMore;
  // Done: the header's length in bytes; what follows is the client's.
  size_t consumed = 0;
  // Done: the client, or none when the proxy speaks for itself (version 1
  // UNKNOWN, version 2 LOCAL, or an address family not relayed here).
  std::optional<Source> source;
  // Malformed: why, in a few words.
  std::string error;
};

// Parses the header at the start of `bytes`, which hold everything received
// so far. NeedMore: no fault in them yet, and the header is not whole.
Parse parseProxyHeader(std::string_view bytes);

}  // namespace parlo::net::proxy
