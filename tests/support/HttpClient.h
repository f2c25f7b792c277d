#pragma once
// A small blocking HTTP/1.1 client for end-to-end tests over real TCP: one
// request per connection (the servers answer with "Connection: close"),
// optionally sent from a chosen loopback source address.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace parlo::test {

struct HttpReply {
  int status = 0;  // 0: no answer
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive); empty when absent.
  std::string header(const std::string& name) const;
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";  // path and query string, already encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;             // sent with Content-Length
  std::string sourceIp;         // empty: the system's choice
};

HttpReply httpCall(uint16_t port, const HttpCall& call);
inline HttpReply httpGet(uint16_t port, const std::string& target) { return httpCall(port, HttpCall{"GET", target, {}, "", ""}); }

// "a=1&b=x%20y" from pairs.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace parlo::test
