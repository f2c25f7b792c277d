#include "support/HttpTestClient.h"

#include <httplib.h>

#include "core/FramedList.h"

namespace parlo::test {

std::string HttpReply::header(const std::string& name) const {
  for (auto& [key, value] : headers)
    if (equalsIgnoreAsciiCase(key, name)) return value;
  return "<none>";
}

HttpReply httpRequest(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                      const std::string& contentType) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(false);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(10));
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.body = body;
  if (!contentType.empty()) req.set_header("Content-Type", contentType);
  HttpReply reply;
  auto res = client.send(req);
  if (!res) return reply;
  reply.ok = true;
  reply.status = res->status;
  for (auto& [k, v] : res->headers) reply.headers.emplace(k, v);
  reply.body = res->body;
  return reply;
}

HttpReply httpGet(uint16_t port, const std::string& target) { return httpRequest(port, "GET", target); }

}  // namespace parlo::test
