// The WebSocket pieces without sockets: digest and base64, the frame reader
// fed at every split, the header encoder, and the handshake's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Base64.h"
#include "net/Sha1.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketHandshake.h"

namespace parlo::net {
namespace {

using ::testing::HasSubstr;

// Turns a digest into 40 lowercase hex digits, high half of each byte first (0xDA becomes "da"),
// so a failed comparison prints text that can be held against published values.
std::string hex(const std::array<uint8_t, 20>& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(WebSocketCodecTest, Sha1AndBase64KnownValues) {
  EXPECT_EQ(hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(hex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes are exactly 15625 blocks of 64, so the padding and the length fill a block of
  // their own after many full ones.
  EXPECT_EQ(hex(sha1(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

  // One byte left over gives two padding signs, two bytes give one, three give none. Each pair is
  // checked in both directions.
  for (auto [plain, coded] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64Encode(plain), coded);
    EXPECT_EQ(base64Decode(coded), plain);
  }
  // In order: a length that is no multiple of four, leftover bits that are not zero ("Zg==" is the
  // one valid spelling of "f"), a single digit that cannot fill a byte, a character outside the
  // alphabet, and padding at the front.
  for (const char* bad : {"Zg=", "Zh==", "Z===", "Zm9v!A==", "=Zm9"}) EXPECT_FALSE(base64Decode(bad)) << bad;
  // The example of RFC 6455 section 1.3.
  EXPECT_EQ(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// Builds a frame as a client sends it. The first byte is taken as given, so a test can set any mix
// of final bit, reserved bits and opcode. The length uses the shortest of three forms: 125 fits
// the second byte, 126 becomes 126, 0x00, 0x7E, and anything above 65535 takes eight bytes.
std::string clientFrame(uint8_t first, const std::string& payload, bool masked = true) {
  std::string f(1, static_cast<char>(first));
  uint8_t maskBit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    f += static_cast<char>(maskBit | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    f += static_cast<char>(maskBit | 126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xFF);
  } else {
    f += static_cast<char>(maskBit | 127);
    // Highest byte first: 70000 is 0x011170, so five zero bytes come before 01 11 70. Widening to
    // 64 bits keeps the shift by 56 defined even where size_t has 32 bits.
    for (int i = 7; i >= 0; --i) f += static_cast<char>((uint64_t(payload.size()) >> (8 * i)) & 0xFF);
  }
  const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
  if (masked) f.append(mask, 4);
  // The mask index counts from the start of the payload, so byte 4 uses 0x12 again. A reader must
  // carry that position over when a payload arrives in pieces.
  for (size_t i = 0; i < payload.size(); ++i) f += masked ? static_cast<char>(payload[i] ^ mask[i % 4]) : payload[i];
  return f;
}

// Joins all payload bytes into one string without marking where frames or messages end, and keeps
// control frames apart in order of arrival. Both callbacks copy the bytes, so the record does not
// depend on the buffers that were fed.
struct Recorder : ws::FrameSink {
  std::string data;
  std::vector<std::pair<int, std::string>> controls;
  bool onData(std::string_view b) override {
    data.append(b);
    return true;
  }
  bool onControl(ws::Opcode op, std::string_view p) override {
    controls.emplace_back(op, std::string(p));
    return true;
  }
};

// Feeds `wire` split at `cut` (and whole when cut is 0); returns the fault code.
uint16_t feedSplit(const std::string& wire, size_t cut, Recorder& r, uint64_t maxFrame = 0) {
  // One reader serves both feeds, so whatever it has half read at the cut must survive in it. With
  // the default maxFrame of 0 the 70000-byte frame below has to pass.
  ws::FrameReader reader(maxFrame);
  std::string a = wire.substr(0, cut), b = wire.substr(cut);
  uint16_t code = reader.feed(a.data(), a.size(), r);
  if (code) return code;
  return reader.feed(b.data(), b.size(), r);
}

TEST(WebSocketCodecTest, FrameReaderJoinsPayloadsAtEverySplit) {
  std::string big(70000, 'x');
  // A changing pattern shows bytes that were lost, doubled or swapped; a run of one letter would
  // hide a swap.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // In the first byte 0x80 marks the final piece and the low four bits are the opcode. The
  // explicit string lengths keep the zero bytes, which a plain literal would end at.
  std::string all = clientFrame(0x82, std::string("<a/>\0<b", 7)) +  // binary
                    clientFrame(0x89, "hi") +                          // ping between messages
                    clientFrame(0x81, std::string("/>\0", 3)) +        // text
                    clientFrame(0x82, "") +                            // empty
                    clientFrame(0x02, "frag-") +                       // first piece, no FIN
                    clientFrame(0x8A, "pong!") +                       // control frame inside it
                    clientFrame(0x80, "end") +                         // final continuation
                    clientFrame(0x82, big);                            // 64-bit length
  // Frame borders leave no trace: "<b" from the first frame meets "/>" from the text frame, and
  // "frag-" meets "end" although a pong came between them.
  std::string expectData = std::string("<a/>\0<b/>\0", 10) + "frag-end" + big;
  // The seven small frames take 67 bytes and the header of the big one ends at byte 81, so single
  // steps up to 400 cut inside every header and mask. The rest is plain payload, where coarse
  // steps save time.
  for (size_t cut = 0; cut <= all.size(); cut += (cut < 400 ? 1 : 997)) {
    Recorder r;
    ASSERT_EQ(feedSplit(all, cut, r), 0) << "cut " << cut;
    EXPECT_EQ(r.data, expectData) << "cut " << cut;
    // Ends the test on a wrong count, since the next lines index both entries.
    ASSERT_EQ(r.controls.size(), 2u);
    EXPECT_EQ(r.controls[0], (std::pair<int, std::string>{ws::kPing, "hi"}));
    EXPECT_EQ(r.controls[1], (std::pair<int, std::string>{ws::kPong, "pong!"}));
  }
}

TEST(WebSocketCodecTest, FrameReaderFaults) {
  // Each wire breaks one rule: 0xC2 adds the reserved bit 0x40, 0x83 uses opcode 3, and 0x09 is a
  // ping without its final bit. A ping may carry at most 125 bytes, so 126 fails. The cap counts
  // payload alone: 100 bytes pass at a cap of 100 though the frame is 106 bytes long.
  struct Case {
    const char* what;
    std::string wire;
    uint64_t maxFrame;
    uint16_t code;
  } cases[] = {
      {"unmasked", clientFrame(0x82, "abc", false), 0, ws::kProtocolError},
      {"reserved bit", clientFrame(0xC2, "abc"), 0, ws::kProtocolError},
      {"unknown opcode", clientFrame(0x83, "abc"), 0, ws::kProtocolError},
      {"continuation first", clientFrame(0x80, "abc"), 0, ws::kProtocolError},
      {"data inside a message", clientFrame(0x02, "a") + clientFrame(0x81, "b"), 0, ws::kProtocolError},
      {"fragmented ping", clientFrame(0x09, "a"), 0, ws::kProtocolError},
      {"long ping", clientFrame(0x89, std::string(126, 'p')), 0, ws::kProtocolError},
      {"frame over the cap", clientFrame(0x82, std::string(101, 'x')), 100, ws::kMessageTooBig},
      {"frame at the cap", clientFrame(0x82, std::string(100, 'x')), 100, 0},
  };
  for (auto& c : cases) {
    Recorder r;
    EXPECT_EQ(feedSplit(c.wire, 0, r, c.maxFrame), c.code) << c.what;
  }
  // A 64-bit length with its top bit set.
  std::string huge("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x00" "mask", 14);
  Recorder r;
  // The wire holds only the header and the mask, so the fault must come from the length itself,
  // before any payload arrives.
  EXPECT_EQ(feedSplit(huge, 0, r), ws::kProtocolError);
}

TEST(WebSocketCodecTest, ServerFramesAreUnmaskedAndSized) {
  // The sizes lie on both sides of each change in the length form: 125 and 126, then 65535 and
  // 65536.
  for (size_t n : {0u, 125u, 126u, 65535u, 65536u}) {
    std::string f = ws::encodeFrame(ws::kBinary, std::string(n, 'z'));
    EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x82);
    EXPECT_EQ(static_cast<uint8_t>(f[1]) & 0x80, 0) << "never masked";
    // Two fixed bytes, plus two or eight for a longer length; no mask key is added.
    size_t header = n < 126 ? 2 : n <= 0xFFFF ? 4 : 10;
    EXPECT_EQ(f.size(), header + n) << n;
  }
  // 0x88 is a final close frame, 2 its payload length, and 1000 is 0x03E8 with the high byte
  // first.
  EXPECT_EQ(ws::encodeClose(1000), std::string("\x88\x02\x03\xE8", 4));
}

std::string request(const std::vector<std::string>& headers, const std::string& line = "GET /chat?x=1 HTTP/1.1") {
  std::string r = line + "\r\n";
  for (auto& h : headers) r += h + "\r\n";
  return r + "\r\n";
}

TEST(WebSocketCodecTest, HandshakeAnswers) {
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==";
  const std::vector<std::string> base = {"Host: h", "Upgrade: websocket", "Connection: keep-alive, Upgrade", key,
                                         "Sec-WebSocket-Version: 13"};
  // Appends extra headers to h, or to the full base set when h is empty. Passing the result of
  // without() as h replaces a header instead of repeating it.
  auto with = [&](std::vector<std::string> extra, std::vector<std::string> h = {}) {
    if (h.empty()) h = base;
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  };
  // Compares only the start of a line, so "Upgrade" removes that header and leaves "Connection:
  // keep-alive, Upgrade" in place.
  auto without = [&](const std::string& prefix) {
    std::vector<std::string> h;
    for (auto& x : base)
      if (x.rfind(prefix, 0) != 0) h.push_back(x);
    return h;
  };
  WebSocketHandshakePolicy any;
  // The request line asks for /chat?x=1 and the accepted Origin is in lower case, so the query
  // must not count in the path match, nor letter case in the host.
  WebSocketHandshakePolicy strict{"/chat", {"https://Games.Example"}};
  struct Case {
    const char* what;
    std::string request;
    const WebSocketHandshakePolicy& policy;
    std::string status;  // start of the answer after "HTTP/1.1 "
  } cases[] = {
      {"browser", request(base), any, "101"},
      {"no version", request(without("Sec-WebSocket-Version")), any, "426"},
      {"version 8", request(with({"Sec-WebSocket-Version: 8"}, without("Sec-WebSocket-Version"))), any, "426"},
      {"no key", request(without("Sec-WebSocket-Key")), any, "400"},
      {"short key", request(with({"Sec-WebSocket-Key: AAAA"}, without("Sec-WebSocket-Key"))), any, "400"},
      {"no upgrade", request(without("Upgrade")), any, "426"},
      {"no connection upgrade", request(with({"Connection: keep-alive"}, without("Connection"))), any, "400"},
      {"no host", request(without("Host")), any, "400"},
      {"POST", request(base, "POST / HTTP/1.1"), any, "405"},
      {"HTTP/1.0", request(base, "GET / HTTP/1.0"), any, "400"},
      {"garbage header", request(with({"no colon here"})), any, "400"},
      {"path and origin", request(with({"Origin: https://games.example"})), strict, "101"},
      {"wrong path", request(with({"Origin: https://games.example"}), "GET /other HTTP/1.1"), strict, "404"},
      {"wrong origin", request(with({"Origin: https://evil.example"})), strict, "403"},
      {"no origin", request(base), strict, "403"},
  };
  for (auto& c : cases) {
    auto r = ws::answerHandshake(c.request, c.policy);
    // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
    EXPECT_EQ(r.answer.substr(9, 3), c.status) << c.what << "\n" << r.answer;
    EXPECT_EQ(r.accepted, c.status == "101") << c.what;
    if (!r.accepted) {
      EXPECT_THAT(r.answer, HasSubstr("Connection: close")) << c.what;
    }
  }
  auto ok = ws::answerHandshake(request(base), any);
  EXPECT_THAT(ok.answer, HasSubstr("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
  EXPECT_THAT(ok.answer, ::testing::Not(HasSubstr("Sec-WebSocket-Protocol")));
  EXPECT_THAT(ok.answer, ::testing::Not(HasSubstr("Sec-WebSocket-Extensions")));
  // The server picks "binary" out of the offered list. When only "chat" is offered, the answer
  // names no protocol at all.
  auto binary = ws::answerHandshake(request(with({"Sec-WebSocket-Protocol: chat, binary"})), any);
  EXPECT_THAT(binary.answer, HasSubstr("Sec-WebSocket-Protocol: binary\r\n"));
  auto other = ws::answerHandshake(request(with({"Sec-WebSocket-Protocol: chat"})), any);
  EXPECT_THAT(other.answer, ::testing::Not(HasSubstr("Sec-WebSocket-Protocol")));
  // Repeated headers are joined by a comma in order of arrival, whatever the case of their names.
  auto forwarded = ws::answerHandshake(request(with({"X-Forwarded-For: 1.2.3.4", "x-forwarded-for: 10.0.0.1"})), any);
  EXPECT_EQ(forwarded.forwardedFor, "1.2.3.4,10.0.0.1");

  std::string r = request(base);
  // The result is the offset just past the blank line, or 0 while that line is incomplete. Bare
  // line feeds count too: 15 + 8 + 1 gives 24, and "rest" stays outside.
  EXPECT_EQ(ws::requestEnd(r), r.size());
  EXPECT_EQ(ws::requestEnd(r.substr(0, r.size() - 1)), 0u);
  EXPECT_EQ(ws::requestEnd("GET / HTTP/1.1\nHost: h\n\nrest"), 24u);
}

}  // namespace
}  // namespace parlo::net
