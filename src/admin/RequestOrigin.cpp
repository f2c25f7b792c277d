/*
 * Judges where a request comes from by bringing origins to one spelling and comparing them as
 * text. foreignSource picks the header that decides, originAdmitted holds it against the Host
 * header and the allowed list, and canonicalOrigin gives the origin and the list entries the same
 * form.
 */
#include "admin/RequestOrigin.h"

#include "http/RootPath.h"

namespace parlo::admin {

namespace {

std::string_view defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return {};
}

// The port separator of "host[:port]" ("[::1]:80" included); npos without one.
size_t portColon(std::string_view authority) {
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  // A last colon before the closing bracket belongs to an IPv6 address: "[::1]" gives npos,
  // "[::1]:80" gives 5.
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
    return std::string_view::npos;
  return colon;
}

// "host:port" without the port when it is the scheme's default.
std::string withoutDefaultPort(std::string authority, std::string_view scheme) {
  size_t colon = portColon(authority);
  if (colon != std::string::npos && std::string_view(authority).substr(colon + 1) == defaultPort(scheme))
    authority.erase(colon);
  return authority;
}

}  // namespace

std::string canonicalOrigin(std::string_view text) {
  std::string lower = http::toLowerAscii(std::string(text));
  size_t schemeEnd = lower.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return {};
  std::string scheme = lower.substr(0, schemeEnd);
  std::string authority = lower.substr(schemeEnd + 3);
  // Without a path, query or fragment the search gives npos, which erase would reject by throwing;
  // the minimum turns it into the size, and nothing is erased.
  authority.erase(std::min(authority.find_first_of("/?#"), authority.size()));
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return {};
  return scheme + "://" + withoutDefaultPort(authority, scheme);
}

bool originAdmitted(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed) {
  std::string canonical = canonicalOrigin(origin);
  if (canonical.empty()) return false;
  // Both views point into canonical, which must stay unchanged while they are used.
  std::string_view scheme = std::string_view(canonical).substr(0, canonical.find("://"));
  std::string_view authority = std::string_view(canonical).substr(scheme.size() + 3);
  if (!host.empty() && withoutDefaultPort(http::toLowerAscii(std::string(host)), scheme) == authority) return true;
  for (const std::string& a : allowed)
    if (canonicalOrigin(a) == canonical) return true;
  return false;
}

std::optional<std::string> foreignSource(const http::HttpRequest& request, const std::vector<std::string>& allowed) {
  for (const char* name : {"Origin", "Referer"}) {
    std::string value = request.header(name);
    if (value.empty()) continue;
    if (originAdmitted(value, request.header("Host"), allowed)) return std::nullopt;
    // The first header with a value settles it; a fitting Referer does not make up for a foreign
    // Origin.
    return std::string(name) + ": " + value;
  }
  std::string site = http::toLowerAscii(request.header("Sec-Fetch-Site"));
  // "same-site" is refused too, as it may mean another host of the same site.
  if (site.empty() || site == "same-origin" || site == "none") return std::nullopt;
  return "Sec-Fetch-Site: " + site;
}

}  // namespace parlo::admin
