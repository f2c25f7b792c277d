/*
 * Finds request values by name and decodes URL-encoded text. parseUrlEncoded cuts the raw text at
 * its separators before it decodes the pieces, so an encoded "&" stays inside its value: "a=1%262"
 * gives "a" the value "1&2". Repeated names are all kept in order, and a lookup returns the first.
 */
#include "http/HttpExchange.h"

#include "core/FramedList.h"

namespace parlo::http {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string HttpRequest::param(std::string_view name) const {
  for (auto& [key, value] : params)
    if (equalsIgnoreAsciiCase(key, name)) return value;
  return {};
}

std::string HttpRequest::header(std::string_view name) const {
  for (auto& [key, value] : headers)
    if (equalsIgnoreAsciiCase(key, name)) return value;
  return {};
}

namespace {
// Decoding does not fail on bad input: a "%" without two hex digits after it is copied as it
// stands, so "50%" stays "50%", while "%41" becomes 4 * 16 + 1 = 65, "A".
std::string decode(std::string_view text, bool plusAsBlank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusAsBlank) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

std::string urlDecode(std::string_view text) { return decode(text, true); }

std::string percentDecode(std::string_view text) { return decode(text, false); }

Params parseUrlEncoded(std::string_view text) {
  Params out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      // Only the first "=" divides name from value: "a=b=c" gives "a" and "b=c".
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(urlDecode(piece), std::string());
      else
        out.emplace_back(urlDecode(piece.substr(0, eq)), urlDecode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace parlo::http
