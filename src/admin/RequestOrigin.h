#pragma once
// Where a browser says an administration request comes from, and whether a
// state-changing command may run for it. A browser names the page that sent
// a request in its Origin header, or failing that in its Referer, and marks
// every request with Sec-Fetch-Site; tools send none of these. A command is
// taken when the request names no other origin: none at all (a tool), the
// request's own host (its Host header), or an origin of the allowed list of
// admin.config (behind a proxy that rewrites the host).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpExchange.h"

namespace parlo::admin {

// "scheme://host[:port]" in lower case, the scheme's default port left out,
// of an origin or a URL ("http://Example.org:80/ui/?a" -> "http://example.org");
// empty when the text has no scheme and host (as the origin "null").
std::string canonicalOrigin(std::string_view text);

// Whether `origin` (an Origin header or a Referer) is the host named by the
// Host header `host` or one of `allowed`.
bool originAdmitted(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed);

// The other origin a request comes from, as its header says it ("Origin:
// http://evil.example", "Sec-Fetch-Site: cross-site"), when a state-changing
// command must be refused for it; none when the command may run. The Origin
// header decides when there is one, else the Referer; a request with neither
// (a navigation under "no-referrer", a GET) is refused when Sec-Fetch-Site
// says that another site or origin started it.
std::optional<std::string> foreignSource(const http::HttpRequest& request, const std::vector<std::string>& allowed);

}  // namespace parlo::admin
