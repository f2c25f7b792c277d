#pragma once
// One HTTP request as the server's handlers see it, and the answer they set.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/OpenFile.h"

namespace parlo::http {

using Params = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string remoteIp;     // dotted IPv4 form
  uint16_t localPort = 0;   // the server endpoint's port
  std::string document;     // the path part of the request line, decoded
  std::string queryString;  // the raw text after "?", as sent
  // URL-decoded pairs: for a form POST (application/x-www-form-urlencoded)
  // those of the body, then those of the query string.
  Params params;
  Params headers;  // the request's header lines, as sent
  // The first parameter of that name, compared without regard to case; empty
  // when there is none.
  std::string param(std::string_view name) const;
  // The first header of that name (case-insensitive); empty when there is none.
  std::string header(std::string_view name) const;
};

// Either a body text or a file streamed from disk. The status is 200 unless
// a handler outside the documented commands sets another (the metrics page).
struct HttpAnswer {
  int status = 200;
  std::optional<std::string> contentType;
  std::string body;
  std::shared_ptr<const OpenFile> file;  // sent as an attachment with its name
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
};

// "a=1&b=x%20y" -> pairs, "+" as blank, %XX decoded; a pair without "=" has
// an empty value; empty pieces are skipped.
Params parseUrlEncoded(std::string_view text);
std::string urlDecode(std::string_view text);
// %XX decoded, "+" kept (a URL's path).
std::string percentDecode(std::string_view text);

}  // namespace parlo::http
