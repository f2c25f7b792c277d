#pragma once
// What one HTTP connection may cost the server: the size of a request head
// and body, and how long its parts may take. Both HTTP servers use the same
// values (kHttpLimits); the parser and the connections take them as a
// parameter so that tests can use small ones.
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
};

inline constexpr HttpLimits kHttpLimits{};

}  // namespace parlo::http
