/*
 * Computes SHA-1: sha1 runs compress over each whole 64-byte block, then over a padded tail, with
 * the five words of h carrying the state from block to block. sha1Hex turns the 20 bytes into 40
 * lowercase hex digits.
 */
#include "net/Sha1.h"

#include <cstring>

namespace parlo::net {

namespace {
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(uint32_t h[5], const uint8_t block[64]) {
  uint32_t w[80];
  // Words are read big-endian, whatever the host's byte order. Each byte is widened before its
  // shift, since 0x80 or more shifted by 24 would not fit a signed int.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
           uint32_t(block[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      // Picks c's bit where b has a 1 and d's where it has a 0.
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      // The majority of the three bits.
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}
}  // namespace

std::array<uint8_t, 20> sha1(std::string_view data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  while (n >= 64) {
    compress(h, p);
    p += 64;
    n -= 64;
  }
  // The last block(s): the rest, a 1 bit, zeros, and the length in bits.
  uint8_t tail[128] = {};
  std::memcpy(tail, p, n);
  tail[n] = 0x80;
  // Padding needs 9 bytes after the rest: 55 left over fill one block exactly, while 56 need a
  // second.
  size_t total = n + 1 + 8 <= 64 ? 64 : 128;
  // Counts the whole input, not just the n bytes left for the tail.
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(h, tail);
  if (total == 128) compress(h, tail + 64);
  std::array<uint8_t, 20> out{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
  return out;
}

std::string sha1Hex(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : sha1(data)) {
    // High nibble first, so 0xA9 becomes "a9".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace parlo::net
