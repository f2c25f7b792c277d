#pragma once
// What one HTTP connection may cost the server: the size of a request head
// and body, how long its parts may take, and how many connections one peer
// address may hold. Both HTTP servers start from the same values
// (kHttpLimits; the file server's configuration may change the per-address
// cap); the parser and the connections take them as a parameter so that
// tests can use small ones.
#include <chrono>
#include <cstddef>

namespace parlo::http {

struct HttpLimits {
  // Request line and header lines together (and a chunked body's trailer).
  size_t maxHeadBytes = 16 * 1024;
  // A request body, after removing a chunked coding. The commands take only
  // short form fields (names, passwords, a message text).
  size_t maxBodyBytes = 1024 * 1024;
  // From accept to the end of the request head.
  std::chrono::milliseconds headDeadline{10'000};
  // From the end of the head to the end of the body.
  std::chrono::milliseconds bodyDeadline{30'000};
  // An answer that the client accepts no byte of for this long is given up.
  std::chrono::milliseconds sendStallLimit{60'000};
  // Connections one peer address may have open at once; one more is closed
  // at accept, before anything is read. Enough for browsers behind one
  // shared address, few enough that one host cannot take every descriptor.
  // 0: no cap.
  size_t maxConnectionsPerAddress = 64;
};

inline constexpr HttpLimits kHttpLimits{};

}  // namespace parlo::http
