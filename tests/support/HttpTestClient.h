#pragma once
// Plain HTTP requests for tests, one connection each, over loopback.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// A request with headers of its own, optionally sent from a chosen loopback
// source address (127.0.0.2 and the like: all of 127/8 is the host's own).
struct HttpCall {
  std::string method = "GET";
  std::string target = "/";  // path and query string, already encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;      // a POST body without a Content-Type header is sent as a form
  std::string sourceIp;  // empty: the system's choice
};
HttpReply httpCall(uint16_t port, const HttpCall& call);

// One raw connection to a local port, for requests the helpers above cannot
// send (a head that never ends, a length with no body) and for clients that
// read slowly or not at all.
class RawHttpConnection {
 public:
  // receiveBuffer > 0: SO_RCVBUF set before connecting (a client that takes little at a time).
  // sourceIp: the loopback address it connects from (127.0.0.2 and the like); empty: the system's choice.
  explicit RawHttpConnection(uint16_t port, int receiveBuffer = 0, const std::string& sourceIp = "");
  ~RawHttpConnection();
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes);
  // Reads until the server closes the connection (true) or `timeoutMs`
  // passes without it (false); what arrived goes to `received`.
  bool readUntilClosed(int timeoutMs, std::string& received);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The answer in the raw bytes of a connection.
HttpReply parseHttpReply(const std::string& raw);

// "a=1&b=x%20y" from pairs, for form bodies and query strings.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
HttpReply httpRequest(uint16_t port, const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& contentType = "");

}  // namespace parlo::test
