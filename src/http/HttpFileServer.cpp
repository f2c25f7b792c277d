#include "http/HttpFileServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include "http/HttpLimits.h"
#include "http/HttpParts.h"
#include "http/HttpRequestHandler.h"
#include "log/LogEscape.h"

namespace parlo::http {

namespace {

// The peer's host name, "unknown" when the reverse lookup fails (with its line).
std::string hostByAddress(HttpParts& m, const std::string& ip) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  char host[NI_MAXHOST] = {};
  int rc = inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) == 1
               ? getnameinfo(reinterpret_cast<sockaddr*>(&addr), sizeof addr, host, sizeof host, nullptr, 0,
                             NI_NAMEREQD)
               : EAI_NONAME;
  if (rc == 0) return host;
  m.log.logError(std::string("HostByAddress socket: ") + gai_strerror(rc));
  return "unknown";
}

}  // namespace

std::unique_ptr<HttpListener> makeHttpFileServer(HttpParts& m) {
  // httpServerConnect. The peer's host name appears only in the failure
  // line, so it is looked up only then: a slow name service never holds up
  // a request.
  auto onConnect = [&m](const std::string& ip, uint16_t port) {
    try {
      m.log.logServer("Connect http: ip=" + ip);
    } catch (const std::exception& e) {
      m.log.logError("Error http socket connect: " + ip + ":" + std::to_string(port) + " [" +
                     log::escapeLogText(hostByAddress(m, ip)) + "] - " + e.what());
    }
  };
  auto onDisconnect = [&m](const std::string& ip, uint16_t) {
    try {
      m.log.logServer("Disconnect http: ip=" + ip);
    } catch (const std::exception& e) {
      m.log.logError("Error http socket disconnect: " + ip + " - " + e.what());
    }
  };
  return std::make_unique<HttpListener>(
      "Web Parlo", [&m](const HttpRequest& request, HttpAnswer& answer) { handleHttpRequest(m, request, answer); },
      onConnect, onDisconnect,
      // The blocking test takes the settings in force as the handler does; a
      // reload between the two at worst sends one request to the other side.
      [&m](const HttpRequest& request) { return httpRequestMayBlock(*m.httpServer.settings(), request); }, nullptr,
      [&m] {
        HttpLimits limits = kHttpLimits;
        limits.maxConnectionsPerAddress = static_cast<size_t>(m.httpServer.settings()->maxConnectionsPerAddress);
        return limits;
      });
}

}  // namespace parlo::http
