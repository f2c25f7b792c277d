// Connections relayed by a trusted proxy (HAProxy and the like) with the
// PROXY protocol: the client the header names is the connection's peer, for
// admission, the address lists, bans and every log line.
#include <chrono>
#include <memory>
#include <vector>

#include "socket/Clients.h"
#include "socket/SocketParts.h"
#include "socket/XmlSocketHandler.h"

namespace parlo::socket {

namespace {
void refuseProxy(SocketParts& m, TClient& client, const std::string& why) {
  m.log.logError("Proxy header refused: " + client.peerLookup->address + " (" + why + ")");
  client.connection.abort();
}
}  // namespace

bool awaitProxyHeader(SocketParts& m, TClient& client) {
  if (!m.socketServer.settings.proxyProtocolFrom.contains(client.peerLookup->address)) return false;
  client.awaitingProxyHeader = true;
  return true;
}

void proxyHeaderRead(SocketParts& m, TClient& client, const net::proxy::Parse& header) {
  if (!client.awaitingProxyHeader.exchange(false)) {
    client.connection.abort();  // the header timer has ended it meanwhile
    return;
  }
  if (header.status != net::proxy::Status::Done) {
    refuseProxy(m, client, "malformed: " + header.error);
    return;
  }
  if (!header.source) return;  // the proxy's own connection (a health check)
  std::string proxy = client.peerLookup->address;
  client.peerLookup->address = header.source->address;
  // The name and the look-up errors were the proxy's; no name look-up on the serving thread.
  client.peerLookup->host = "unknown";
  client.peerLookup->errors.clear();
  m.log.logServer("Proxy header: " + header.source->address + ":" + std::to_string(header.source->port) + " via " +
                  proxy);
}

void closeSilentProxies(SocketParts& m) {
  if (m.socketServer.settings.proxyProtocolFrom.empty()) return;
  auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<net::Connection>> silent;
  {
    ContextsLock lock(m);
    for (auto& entry : lock.entries()) {
      TClient& c = ContextsLock::client(entry);
      if (c.awaitingProxyHeader.load() && now - c.acceptedAt >= kProxyHeaderTime) silent.push_back(entry);
    }
  }
  for (auto& entry : silent) {
    TClient& c = ContextsLock::client(entry);
    // The serving thread may have taken the header meanwhile; then it is its.
    if (c.awaitingProxyHeader.exchange(false))
      refuseProxy(m, c, "none within " + std::to_string(kProxyHeaderTime.count()) + " s");
  }
}

}  // namespace parlo::socket
