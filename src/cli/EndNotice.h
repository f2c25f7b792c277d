#pragma once
// Whether a frame from the server announces the end of the connection, so
// that the client can tell a clean end from a broken connection.
#include <string_view>

namespace parlo::cli {

enum class EndNotice {
  none,     // not an end notice
  clean,    // the server's disconnect answer, or its stop notice (code 1)
  refused,  // the server turned the connection away (codes 2 and 3)
};

EndNotice endNoticeOf(std::string_view frame);

}  // namespace parlo::cli
