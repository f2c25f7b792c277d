// WebSocket clients behind a trusted proxy: the address the proxy forwards.
#include <arpa/inet.h>

#include <string_view>

#include "core/FramedList.h"
#include "log/LogEscape.h"
#include "socket/Clients.h"
#include "socket/SocketParts.h"
#include "socket/XmlSocketHandler.h"

namespace parlo::socket {

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isIpv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}
}  // namespace

std::string forwardedClient(const std::string& forwardedFor, const std::string& trustedProxies) {
  // Each proxy appends the address it received from; the entries left of the
  // last trusted one could be made up by the client.
  std::string_view rest = forwardedFor;
  while (!rest.empty()) {
    size_t comma = rest.rfind(',');
    std::string entry(trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    if (entry.empty()) continue;
    if (inFramedList(trustedProxies, entry)) continue;
    return isIpv4(entry) ? entry : std::string();
  }
  return {};
}

void webSocketOpened(SocketParts& m, TClient& client, const net::ws::HandshakeResult& handshake) {
  std::string proxy;
  {
    ContextsLock lock(m);
    proxy = client.peerIp;
  }
  const std::string& trusted = m.socketServer.settings.trustedProxies;
  if (proxy.empty() || handshake.forwardedFor.empty() || !inFramedList(trusted, proxy)) return;
  std::string address = forwardedClient(handshake.forwardedFor, trusted);
  if (address.empty()) {
    m.log.logError("WebSocket forwarded address not taken: " + log::escapeLogText(handshake.forwardedFor) + " [" +
                   proxy + "]");
    return;
  }
  // An IPv4 address by now; escaped all the same, as every text a client sent.
  m.log.logServer("WebSocket forwarded: " + log::escapeLogText(address) + " via " + proxy);
  if (refusedByAddressLists(m, address)) {
    client.connection.abort();
    return;
  }
  ContextsLock lock(m);
  client.peerIp = address;
  client.hostName = "unknown";  // no name look-up on the serving thread
}

}  // namespace parlo::socket
