#pragma once
// PROXY protocol headers as a balancer writes them, for tests of the parser
// and of a server behind a proxy.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace parlo::test {

// Version 2 byte 12 (version and command) and byte 13 (family and transport).
inline constexpr uint8_t kV2Local = 0x20, kV2Proxy = 0x21;
inline constexpr uint8_t kV2Unspec = 0x00, kV2Tcp4 = 0x11, kV2Tcp6 = 0x21, kV2Udp4 = 0x12, kV2UnixStream = 0x31;

// A version 2 header: the fixed part with `block` (addresses, ports, TLVs) after it.
inline std::string proxyV2(uint8_t versionCommand, uint8_t familyTransport, const std::string& block) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += static_cast<char>(versionCommand);
  h += static_cast<char>(familyTransport);
  h += static_cast<char>(block.size() >> 8);
  h += static_cast<char>(block.size() & 0xFF);
  return h + block;
}

inline std::string portBytes(uint16_t port) {
  return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

// The address block of an IPv4 or IPv6 stream: source, destination, their ports.
inline std::string addressBlock(int family, const std::string& source, uint16_t sourcePort,
                                const std::string& destination, uint16_t destinationPort) {
  in6_addr a{}, b{};  // room for either family
  inet_pton(family, source.c_str(), &a);
  inet_pton(family, destination.c_str(), &b);
  size_t size = family == AF_INET ? 4 : 16;
  return std::string(reinterpret_cast<const char*>(&a), size) + std::string(reinterpret_cast<const char*>(&b), size) +
         portBytes(sourcePort) + portBytes(destinationPort);
}

// What HAProxy's send-proxy-v2 sends for an IPv4 client, and send-proxy's line.
inline std::string proxyV2Tcp4(const std::string& source, uint16_t port) {
  return proxyV2(kV2Proxy, kV2Tcp4, addressBlock(AF_INET, source, port, "192.0.2.1", 9339));
}
inline std::string proxyV1Tcp4(const std::string& source, uint16_t port) {
  return "PROXY TCP4 " + source + " 192.0.2.1 " + std::to_string(port) + " 9339\r\n";
}

}  // namespace parlo::test
