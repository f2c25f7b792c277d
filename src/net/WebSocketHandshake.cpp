/*
 * Turns the text of a client's upgrade request into the bytes to send back, plus a few facts for
 * the caller. requestEnd finds where the buffered request ends, parse cuts it into views, and
 * answerHandshake tests these in order, the first failed test deciding the refusal. A request that
 * passes gets the 101 answer with the value from acceptKey. Nothing is kept between calls.
 */
#include "net/WebSocketHandshake.h"

#include <algorithm>
#include <optional>

#include "net/Base64.h"
#include "net/Sha1.h"

namespace parlo::net::ws {

namespace {
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kSubprotocol = "binary";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated list holds the token (any letter case).
bool listHas(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (equalsNoCase(trim(list.substr(0, comma)), token)) return true;
    // Without this break the last token would loop for ever: npos + 1 wraps to 0, so remove_prefix
    // would take nothing off.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Holds views into the text given to parse, so a Request is valid no longer than that text.
struct Request {
  std::string_view method, target, version;
  std::vector<std::pair<std::string_view, std::string_view>> headers;

  // Every header of that name joined with "," (as HTTP allows), or none.
  std::optional<std::string> header(std::string_view name) const {
    std::optional<std::string> out;
    for (auto& [n, v] : headers) {
      if (!equalsNoCase(n, name)) continue;
      // Joining lets the checks see a repeated header: two Sec-WebSocket-Version headers of 13
      // give "13,13", which is refused.
      if (out)
        out->append(",").append(v);
      else
        out = std::string(v);
    }
    return out;
  }
};

// Stops at the first empty line or at the end of the text. False for a line it cannot split, and
// for a text whose first line is empty; r may be partly filled then.
bool parse(std::string_view text, Request& r) {
  bool first = true;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (first) {
      first = false;
      size_t a = line.find(' ');
      if (a == std::string_view::npos) return false;
      // The version is all that follows the second space, so "GET /a b HTTP/1.1" gives "b
      // HTTP/1.1" and fails the version check later.
      size_t b = line.find(' ', a + 1);
      if (b == std::string_view::npos) return false;
      r.method = line.substr(0, a);
      r.target = line.substr(a + 1, b - a - 1);
      r.version = line.substr(b + 1);
      continue;
    }
    size_t colon = line.find(':');
    // A line that begins with a blank would continue the header before it (old HTTP line folding);
    // it is refused, not joined.
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t') return false;
    std::string_view name = line.substr(0, colon);
    // No blank may stand before the colon: "Host : x" is refused.
    if (name.find_first_of(" \t") != std::string_view::npos) return false;
    r.headers.emplace_back(name, trim(line.substr(colon + 1)));
  }
  return !first;
}

// extraHeaders must be whole lines ending in CR LF, since the CR LF written after them is the
// empty line that ends the headers. Content-Length counts the line feed added to `why`.
std::string refusal(int status, std::string_view reason, std::string_view why, std::string_view extraHeaders = "") {
  std::string body = std::string(why) + "\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + std::string(extraHeaders) + "\r\n" + body;
}

HandshakeResult refuse(int status, std::string_view reason, std::string_view why, std::string_view extraHeaders = "") {
  HandshakeResult r;
  r.answer = refusal(status, reason, why, extraHeaders);
  r.refusal = std::to_string(status) + " " + std::string(why);
  return r;
}

constexpr std::string_view kUpgradeHeaders = "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
}  // namespace

size_t requestEnd(std::string_view buffered) {
  // Lines end with CR LF; a bare LF is taken too.
  for (size_t i = buffered.find('\n'); i != std::string_view::npos; i = buffered.find('\n', i + 1)) {
    if (i + 1 < buffered.size() && buffered[i + 1] == '\n') return i + 2;
    // With "\r\n\r\n" the match is at the first line feed, and i + 3 is the position just after
    // the second.
    if (i + 2 < buffered.size() && buffered[i + 1] == '\r' && buffered[i + 2] == '\n') return i + 3;
  }
  return 0;
}

// The key is hashed as the text received, not decoded. The 20 raw digest bytes are encoded, not
// their hex form, which gives 28 characters.
std::string acceptKey(std::string_view key) {
  std::string text(key);
  text.append(kGuid);
  auto digest = sha1(text);
  return base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

HandshakeResult refuseTooLarge() {
  return refuse(431, "Request Header Fields Too Large", "request too large");
}

HandshakeResult answerHandshake(std::string_view text, const WebSocketHandshakePolicy& policy) {
  Request req;
  if (!parse(text, req)) return refuse(400, "Bad Request", "malformed request");
  if (req.method != "GET") return refuse(405, "Method Not Allowed", "method not GET", "Allow: GET\r\n");
  if (req.version != "HTTP/1.1") return refuse(400, "Bad Request", "not HTTP/1.1");
  if (!req.header("Host")) return refuse(400, "Bad Request", "no Host header");
  auto upgrade = req.header("Upgrade");
  if (!upgrade || !listHas(*upgrade, "websocket"))
    return refuse(426, "Upgrade Required", "not a WebSocket upgrade", kUpgradeHeaders);
  auto connection = req.header("Connection");
  if (!connection || !listHas(*connection, "upgrade")) return refuse(400, "Bad Request", "Connection lacks upgrade");
  auto version = req.header("Sec-WebSocket-Version");
  if (!version || trim(*version) != "13")
    return refuse(426, "Upgrade Required", "unsupported WebSocket version", kUpgradeHeaders);
  auto key = req.header("Sec-WebSocket-Key");
  auto decodedKey = key ? base64Decode(*key) : std::nullopt;
  if (!decodedKey || decodedKey->size() != 16) return refuse(400, "Bad Request", "missing or bad Sec-WebSocket-Key");
  // The query takes no part in the comparison: "/chat?x=1" is compared as "/chat". Without a "?"
  // find returns npos and substr keeps the whole target.
  std::string_view path = req.target.substr(0, req.target.find('?'));
  if (!policy.path.empty() && path != policy.path) return refuse(404, "Not Found", "unknown path");
  // Read outside the policy check because the result reports it even when no origin list is set.
  auto origin = req.header("Origin");
  if (!policy.allowedOrigins.empty()) {
    // Once a list is set, a request without an Origin header is refused too.
    bool allowed = origin && std::any_of(policy.allowedOrigins.begin(), policy.allowedOrigins.end(),
                                         [&](const std::string& o) { return equalsNoCase(o, *origin); });
    if (!allowed) return refuse(403, "Forbidden", "origin not allowed");
  }

  HandshakeResult r;
  r.accepted = true;
  r.origin = origin.value_or("");
  r.forwardedFor = req.header("X-Forwarded-For").value_or("");
  r.answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
             acceptKey(*key) + "\r\n";
  // A subprotocol is named only when the client offered it; extensions
  // (permessage-deflate and others) are declined by not naming them.
  auto protocols = req.header("Sec-WebSocket-Protocol");
  if (protocols && listHas(*protocols, kSubprotocol)) r.answer += "Sec-WebSocket-Protocol: binary\r\n";
  // This empty line ends the headers, so it must come after the optional subprotocol line.
  r.answer += "\r\n";
  return r;
}

}  // namespace parlo::net::ws
