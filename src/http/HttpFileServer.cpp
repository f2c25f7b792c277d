#include "http/HttpFileServer.h"

#include "core/ParloModule.h"
#include "http/HttpRequestHandler.h"

namespace parlo::http {

std::unique_ptr<HttpListener> makeHttpFileServer(ParloModule& m) {
  // httpServerConnect: the peer's host name is not looked up here; the only
  // line that names it reports a failure of this very step, which cannot
  // happen once the address is known.
  auto onConnect = [&m](const std::string& ip, uint16_t) {
    try {
      m.logServer("Connect http: ip=" + ip);
    } catch (const std::exception& e) {
      m.logError("Error http socket connect: " + ip + " - " + e.what());
    }
  };
  auto onDisconnect = [&m](const std::string& ip, uint16_t) {
    try {
      m.logServer("Disconnect http: ip=" + ip);
    } catch (const std::exception& e) {
      m.logError("Error http socket disconnect: " + ip + " - " + e.what());
    }
  };
  return std::make_unique<HttpListener>(
      m.loop, "Web Parlo", [&m](const HttpRequest& request, HttpAnswer& answer) { handleHttpRequest(m, request, answer); },
      onConnect, onDisconnect);
}

}  // namespace parlo::http
