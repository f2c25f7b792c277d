#pragma once
// Plain HTTP requests for tests, one connection each, over loopback.
#include <cstdint>
#include <map>
#include <string>

namespace parlo::test {

struct HttpReply {
  bool ok = false;  // an answer came
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;
  // The first value of a header (names compared without regard to case), or
  // "<none>".
  std::string header(const std::string& name) const;
};

HttpReply httpGet(uint16_t port, const std::string& target);
HttpReply httpRequest(uint16_t port, const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& contentType = "");

}  // namespace parlo::test
