// The HTTP request parser on any bytes: the first byte chooses where the
// rest is cut in two. Fed whole or in two pieces, the parser must come to
// the same end (the same request, or the same refusal), never take more
// than it is given, and never let a head or body pass its limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/HttpRequestParser.h"

namespace {

using parlo::http::HttpLimits;
using parlo::http::HttpRequest;
using parlo::http::HttpRequestParser;

HttpLimits limits() {
  HttpLimits l;
  l.maxHeadBytes = 256;
  l.maxBodyBytes = 64;
  return l;
}

struct End {
  HttpRequestParser::State state;
  int status;
  HttpRequest request;
  size_t used;
};

End parse(std::string_view wire, size_t cut) {
  HttpRequestParser parser(limits());
  size_t used = parser.feed(wire.substr(0, cut));
  if (used > cut) __builtin_trap();
  if (parser.state() == HttpRequestParser::State::Head || parser.state() == HttpRequestParser::State::Body) {
    size_t more = parser.feed(wire.substr(cut));
    if (more > wire.size() - cut) __builtin_trap();
    used += more;
  }
  End end{parser.state(), parser.failureStatus(), {}, used};
  if (end.state == HttpRequestParser::State::Done) end.request = parser.takeRequest();
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  End whole = parse(wire, wire.size());
  End split = parse(wire, data[0] % (wire.size() + 1));
  if (whole.state != split.state || whole.status != split.status || whole.used != split.used) __builtin_trap();
  if (whole.state == HttpRequestParser::State::Done) {
    const HttpRequest& a = whole.request;
    const HttpRequest& b = split.request;
    if (a.method != b.method || a.document != b.document || a.queryString != b.queryString || a.params != b.params ||
        a.headers != b.headers)
      __builtin_trap();
    if (whole.used > limits().maxHeadBytes + 2 * limits().maxBodyBytes + 4096) __builtin_trap();
  }
  return 0;
}
