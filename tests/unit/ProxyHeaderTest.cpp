// The PROXY protocol pieces without a server: the header parser over a table
// of headers (whole, fed byte by byte, broken, oversized), the socket reader
// that takes the header and not one byte more, and the trusted ranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/AddressRanges.h"
#include "net/ProxyHeader.h"
#include "net/ProxyHeaderReader.h"
#include "support/ProxyHeaders.h"

namespace parlo::net {
namespace {

using ::testing::HasSubstr;
using proxy::Status;
using test::addressBlock;
using test::proxyV2;

struct Case {
  const char* what;
  std::string bytes;
  Status status;
  std::string address = "";  // Done: the source's address, "" for none
  uint16_t port = 0;
  std::string error = "";  // Malformed: part of the reason
};

// An IPv4 block is 12 bytes, two addresses of 4 and two ports of 2; the cases below rely on that
// size when they pad the block to a bound or cut it to 11 bytes.
const std::string kV4Block = addressBlock(AF_INET, "203.0.113.7", 40000, "192.0.2.1", 9339);
const std::string kV6Block = addressBlock(AF_INET6, "2001:db8::7", 40001, "2001:db8::1", 9339);
// The explicit lengths are needed because the bytes contain NULs, which would end a plain C
// string. Each entry is a type byte, a two-byte length and the value: 1 + 2 + 3 = 6 bytes, then 1
// + 2 + 1 = 4.
const std::string kTlvs = std::string("\x04\x00\x03xyz", 6) + std::string("\x05\x00\x01\x01", 4);

// The bounds are tested from both sides. "PROXY UNKNOWN " and CR LF take 14 + 2 = 16 bytes, so 107
// - 16 fillers make a line of exactly 107 bytes, which passes, and 108 - 16 one that fails. In
// version 2 the 12-byte block plus 1024 - 12 bytes gives a payload of 1024, which passes; 1024 -
// 11 gives 1025, which fails.
std::vector<Case> cases() {
  return {
      {"v1 TCP4", "PROXY TCP4 203.0.113.7 192.0.2.1 40000 9339\r\n", Status::Done, "203.0.113.7", 40000},
      {"v1 TCP6", "PROXY TCP6 2001:db8::7 2001:db8::1 40001 9339\r\n", Status::Done, "2001:db8::7", 40001},
      {"v1 TCP6 with a mapped IPv4 client", "PROXY TCP6 ::ffff:203.0.113.7 ::1 1 2\r\n", Status::Done, "203.0.113.7", 1},
      {"v1 port 0 and 65535", "PROXY TCP4 203.0.113.7 192.0.2.1 0 65535\r\n", Status::Done, "203.0.113.7", 0},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", Status::Done},
      {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ffff:f...f:ffff ffff:f...f:ffff 65535 65535\r\n", Status::Done},
      {"v1 longest line", "PROXY UNKNOWN " + std::string(107 - 16, 'x') + "\r\n", Status::Done},
      {"v2 PROXY IPv4", proxyV2(test::kV2Proxy, test::kV2Tcp4, kV4Block), Status::Done, "203.0.113.7", 40000},
      {"v2 PROXY IPv6", proxyV2(test::kV2Proxy, test::kV2Tcp6, kV6Block), Status::Done, "2001:db8::7", 40001},
      {"v2 PROXY IPv4 with TLVs", proxyV2(test::kV2Proxy, test::kV2Tcp4, kV4Block + kTlvs), Status::Done, "203.0.113.7",
       40000},
      {"v2 LOCAL", proxyV2(test::kV2Local, test::kV2Unspec, ""), Status::Done},
      {"v2 LOCAL with an address block", proxyV2(test::kV2Local, test::kV2Tcp4, kV4Block), Status::Done},
      {"v2 PROXY unspecified", proxyV2(test::kV2Proxy, test::kV2Unspec, ""), Status::Done},
      {"v2 PROXY UNIX stream", proxyV2(test::kV2Proxy, test::kV2UnixStream, std::string(216, '\0')), Status::Done},
      {"v2 PROXY IPv4 datagram", proxyV2(test::kV2Proxy, test::kV2Udp4, kV4Block), Status::Done},
      {"v2 longest header", proxyV2(test::kV2Proxy, test::kV2Tcp4, kV4Block + std::string(1024 - 12, '\0')),
       Status::Done, "203.0.113.7", 40000},

      {"an XML message", "<policy-file-request/>", Status::Malformed, "", 0, "not a PROXY header"},
      {"a WebSocket handshake", "GET / HTTP/1.1\r\n", Status::Malformed, "", 0, "not a PROXY header"},
      {"lower case", "proxy TCP4 203.0.113.7 192.0.2.1 1 2\r\n", Status::Malformed, "", 0, "not a PROXY header"},
      {"v1 unknown protocol", "PROXY TCP5 203.0.113.7 192.0.2.1 1 2\r\n", Status::Malformed, "", 0, "protocol"},
      {"v1 LF alone", "PROXY TCP4 203.0.113.7 192.0.2.1 1 2\n", Status::Malformed, "", 0, "CR LF"},
      {"v1 a field missing", "PROXY TCP4 203.0.113.7 192.0.2.1 1\r\n", Status::Malformed, "", 0, "two ports"},
      {"v1 two spaces", "PROXY TCP4  203.0.113.7 192.0.2.1 1 2\r\n", Status::Malformed, "", 0, ""},
      {"v1 an IPv6 address in TCP4", "PROXY TCP4 2001:db8::7 192.0.2.1 1 2\r\n", Status::Malformed, "", 0, "address"},
      {"v1 an address beyond 255", "PROXY TCP4 203.0.113.256 192.0.2.1 1 2\r\n", Status::Malformed, "", 0, "address"},
      {"v1 a port beyond 65535", "PROXY TCP4 203.0.113.7 192.0.2.1 65536 2\r\n", Status::Malformed, "", 0, "port"},
      {"v1 a port with a leading zero", "PROXY TCP4 203.0.113.7 192.0.2.1 080 2\r\n", Status::Malformed, "", 0, "port"},
      {"v1 a signed port", "PROXY TCP4 203.0.113.7 192.0.2.1 -1 2\r\n", Status::Malformed, "", 0, "port"},
      {"v1 no end within 107 bytes", "PROXY UNKNOWN " + std::string(200, 'x'), Status::Malformed, "", 0, "107"},
      {"v1 line of 108 bytes", "PROXY UNKNOWN " + std::string(108 - 16, 'x') + "\r\n", Status::Malformed, "", 0, "107"},
      {"v2 version 1 in byte 12", proxyV2(0x11, test::kV2Tcp4, kV4Block), Status::Malformed, "", 0, "version"},
      {"v2 command 2", proxyV2(0x22, test::kV2Tcp4, kV4Block), Status::Malformed, "", 0, "command"},
      {"v2 family 4", proxyV2(test::kV2Proxy, 0x41, kV4Block), Status::Malformed, "", 0, "family"},
      {"v2 transport 3", proxyV2(test::kV2Proxy, 0x13, kV4Block), Status::Malformed, "", 0, "family"},
      {"v2 IPv4 block too short", proxyV2(test::kV2Proxy, test::kV2Tcp4, kV4Block.substr(0, 11)), Status::Malformed,
       "", 0, "too short"},
      {"v2 IPv6 block too short", proxyV2(test::kV2Proxy, test::kV2Tcp6, kV4Block), Status::Malformed, "", 0,
       "too short"},
      {"v2 longer than the bound", proxyV2(test::kV2Proxy, test::kV2Tcp4, kV4Block + std::string(1024 - 11, '\0')),
       Status::Malformed, "", 0, "longer"},
      {"v2 signature broken", std::string("\r\n\r\n\0\r\nQUIX\n", 12) + std::string(20, '\0'), Status::Malformed, "", 0,
       "not a PROXY header"},
  };
}

// The size is passed apart from the case because the parsed text may be longer than the header. A
// failed ASSERT here leaves only this function, so the caller's loop still goes on to the
// remaining cases.
void expectCase(const Case& c, const proxy::Parse& p, size_t headerSize) {
  ASSERT_EQ(p.status, c.status) << p.error;
  if (c.status == Status::Malformed) {
    // Only a part of the reason is compared, so the wording can change as long as the key word
    // stays. For a malformed header neither consumed nor source is checked.
    EXPECT_THAT(p.error, HasSubstr(c.error));
    return;
  }
  EXPECT_EQ(p.consumed, headerSize);
  if (c.address.empty()) {
    // The message reads the source only when the expectation fails, which is exactly when there is
    // one to read.
    EXPECT_FALSE(p.source.has_value()) << p.source->address;
  } else {
    ASSERT_TRUE(p.source.has_value());
    EXPECT_EQ(p.source->address, c.address);
    EXPECT_EQ(p.source->port, c.port);
  }
}

TEST(ProxyHeaderTest, WholeHeadersAndFaults) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    expectCase(c, proxy::parseProxyHeader(c.bytes), c.bytes.size());
    // What the client sends after the header is not the header's.
    if (c.status == Status::Done) expectCase(c, proxy::parseProxyHeader(c.bytes + "<login/>"), c.bytes.size());
  }
}

// Only the Done cases qualify, since a malformed header may be refused at an earlier byte. The
// prefixes run from the empty one to the header less its last byte, so a parser that settles early
// on any of them fails here.
TEST(ProxyHeaderTest, EveryPrefixOfAHeaderNeedsMore) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    if (c.status != Status::Done) continue;
    for (size_t n = 0; n < c.bytes.size(); ++n)
      ASSERT_EQ(proxy::parseProxyHeader(std::string_view(c.bytes).substr(0, n)).status, Status::NeedMore) << n;
  }
  // A fault shows as soon as its byte is there, not only at the end.
  EXPECT_EQ(proxy::parseProxyHeader("PROXY TCP4 203").status, Status::NeedMore);
  EXPECT_EQ(proxy::parseProxyHeader("PROXX").status, Status::Malformed);
  // The length 8 is given because the signature has a NUL as its fifth byte. These two inputs
  // differ only in their last byte: Q continues the signature, X breaks it.
  EXPECT_EQ(proxy::parseProxyHeader(std::string("\r\n\r\n\0\r\nQ", 8)).status, Status::NeedMore);
  EXPECT_EQ(proxy::parseProxyHeader(std::string("\r\n\r\n\0\r\nX", 8)).status, Status::Malformed);
  // The 16 bytes are the fixed part alone, so a bad family must be refused before any address
  // block has arrived.
  EXPECT_EQ(proxy::parseProxyHeader(proxyV2(test::kV2Proxy, 0x41, "").substr(0, 16)).status, Status::Malformed);
}

// The reader over a real socket: the header arrives in pieces, the client's
// bytes right behind it stay on the socket for the stream reader.
TEST(ProxyHeaderTest, ReaderTakesTheHeaderAndNothingMore) {
  struct ReadCase {
    const char* what;
    std::vector<std::string> pieces;  // written one by one, each followed by a read
    ProxyHeaderReader::Step last;
    std::string left;  // what stays on the socket after the last read
  } readCases[] = {
      {"v1 in one piece with the first message", {"PROXY TCP4 203.0.113.7 192.0.2.1 1 2\r\n<a/>"},
       ProxyHeaderReader::Step::Read, "<a/>"},
      {"v1 in three pieces", {"PROXY TC", "P4 203.0.113.7 192.0.2.1 1 2\r", "\nGET /"}, ProxyHeaderReader::Step::Read,
       "GET /"},
      {"v2 split in its fixed part", {test::proxyV2Tcp4("203.0.113.7", 1).substr(0, 14),
                                      test::proxyV2Tcp4("203.0.113.7", 1).substr(14) + "<b/>"},
       ProxyHeaderReader::Step::Read, "<b/>"},
      {"malformed: the bytes stay unread", {"<a/>"}, ProxyHeaderReader::Step::Read, "<a/>"},
      {"unfinished", {"PROXY TCP4 203"}, ProxyHeaderReader::Step::Waiting, ""},
  };
  // Each case gets a fresh socket pair and a fresh reader, as the reader keeps the progress of one
  // header between calls.
  for (auto& c : readCases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ProxyHeaderReader reader;
    // The pair is in blocking mode, so a reader that waited for data would hang the test here
    // instead of returning Waiting.
    EXPECT_EQ(reader.read(fds[0]), ProxyHeaderReader::Step::Waiting);  // nothing yet
    ProxyHeaderReader::Step step{};
    for (auto& piece : c.pieces) {
      ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      // There is one read per piece, so a single call must get as far as the available bytes
      // allow. In the first case it has to finish the header and stop before <a/> in the same
      // call.
      step = reader.read(fds[0]);
    }
    // Only the step of the last read is compared. Read also stands for a malformed header, so it
    // says that the reader has finished, not that the header was good.
    EXPECT_EQ(step, c.last);
    char rest[64];
    // MSG_DONTWAIT keeps an empty socket from blocking the test; the resulting -1 is turned into
    // an empty string below.
    ssize_t n = ::recv(fds[0], rest, sizeof rest, MSG_DONTWAIT);
    EXPECT_EQ(std::string(rest, n > 0 ? static_cast<size_t>(n) : 0), c.left);
    if (c.last == ProxyHeaderReader::Step::Waiting) {
      ::close(fds[1]);
      // The unfinished header has already left the socket, so closing the writing end leaves
      // nothing but the end of the stream, which must be reported as Closed and not as more
      // waiting.
      EXPECT_EQ(reader.read(fds[0]), ProxyHeaderReader::Step::Closed);
    } else {
      ::close(fds[1]);
    }
    ::close(fds[0]);
  }
}

// A set without entries contains nothing, not even loopback. Refused entries must return false
// from add, and they include names, IPv6 addresses, short addresses and prefixes that are empty,
// signed, over 32 or followed by other text.
TEST(ProxyHeaderTest, TrustedRanges) {
  AddressRanges ranges;
  EXPECT_FALSE(ranges.contains("127.0.0.1"));
  for (const char* good : {"127.0.0.1", "10.0.0.0/8", "192.0.2.77/30", "0.0.0.0/0"}) EXPECT_TRUE(ranges.add(good)) << good;
  for (const char* bad : {"", "localhost", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x", "::1", "10.0.0"})
    EXPECT_FALSE(ranges.add(bad)) << bad;
  AddressRanges some;
  for (const char* entry : {"127.0.0.1", "10.0.0.0/8", "192.0.2.77/30"}) some.add(entry);
  struct {
    const char* address;
    bool in;
  } checks[] = {{"127.0.0.1", true},    {"127.0.0.2", false},   {"10.255.1.2", true}, {"11.0.0.1", false},
                {"192.0.2.76", true},   {"192.0.2.79", true},   {"192.0.2.80", false}, {"192.0.2.75", false},
                {"unknown", false},     {"", false}};
  for (auto& c : checks) EXPECT_EQ(some.contains(c.address), c.in) << c.address;
  EXPECT_TRUE(ranges.contains("8.8.8.8"));  // 0.0.0.0/0
}

}  // namespace
}  // namespace parlo::net
