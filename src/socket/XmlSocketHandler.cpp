#include "socket/XmlSocketHandler.h"

#include <algorithm>

#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

XmlSocketHandler::XmlSocketHandler(SocketParts& m) : m_(m), hostNames_(hostByAddress) {}

std::shared_ptr<net::Connection> XmlSocketHandler::createConnection(int fd, int localPort) {
  auto connection = std::make_shared<net::Connection>(fd, server_->flusher(), server_->sendQueueLimit());
  // The lookup finishes before the connection is returned, so the client has its peer's data
  // before a handler sees it.
  connection->attachSession(std::make_unique<TClient>(*connection, lookUpPeer(fd, localPort, hostNames_)));
  return connection;
}

void XmlSocketHandler::onConnect(const std::shared_ptr<net::Connection>& connection) {
  xmlServerConnect(m_, clientOf(*connection));
}

void XmlSocketHandler::onMessage(const std::shared_ptr<net::Connection>& connection, std::string& message) {
  TrafficCounters::add(m_.traffic.messagesReceived);
  TrafficCounters::add(m_.traffic.bytesIn, message.size() + 1);  // with its NUL
  xmlServerExecute(m_, clientOf(*connection), message);
}

void XmlSocketHandler::onDisconnect(const std::shared_ptr<net::Connection>& connection) {
  xmlServerDisconnect(m_, clientOf(*connection));
}

// A connection that has not logged in yet holds at most a login's worth of
// unfinished input, whatever maxMsgLength allows.
size_t XmlSocketHandler::maxMessageLength(const net::Connection& connection) const {
  int32_t max = m_.socketServer.settings.maxMsgLength.load(std::memory_order_relaxed);
  // A setting of zero or less becomes 0, which means no limit here.
  size_t limit = max > 0 ? static_cast<size_t>(max) : 0;
  if (clientOf(connection).hasLoggedIn.load(std::memory_order_relaxed)) return limit;
  int32_t beforeLogin = m_.socketServer.settings.maxLoginMsgLength;
  if (beforeLogin <= 0) return limit;
  // A plain minimum would let 0, no limit, win over the login limit. With 0 and 4096 the result is
  // 4096, with 1000 and 4096 it is 1000.
  return limit == 0 ? static_cast<size_t>(beforeLogin) : std::min(limit, static_cast<size_t>(beforeLogin));
}

const WebSocketOptions& XmlSocketHandler::webSocketOptions() const { return m_.socketServer.settings.webSocket; }

void XmlSocketHandler::onWebSocketOpen(const std::shared_ptr<net::Connection>& connection,
                                       const net::ws::HandshakeResult& handshake) {
  // A standard exception ends here as a log line and does not reach the server's code.
  try {
    webSocketOpened(m_, clientOf(*connection), handshake);
  } catch (const std::exception& e) {
    m_.log.logError(std::string("WebSocket open: ") + e.what());
  }
}

void XmlSocketHandler::onWebSocketRefused(const std::shared_ptr<net::Connection>& connection, const std::string& why) {
  // On the serving thread, as the admission: the look-up is there unless
  // the connection was admitted, when peerIp holds its address.
  TClient& client = clientOf(*connection);
  std::string address;
  if (client.peerLookup) {
    address = client.peerLookup->address;
  } else {
    ContextsLock lock(m_);
    address = client.peerIp;
  }
  m_.log.logServer("WebSocket refused: " + address + " (" + why + ")");
}

bool XmlSocketHandler::awaitsProxyHeader(net::Connection& connection) {
  return awaitProxyHeader(m_, clientOf(connection));
}

void XmlSocketHandler::onProxyHeader(const std::shared_ptr<net::Connection>& connection,
                                     const net::proxy::Parse& header) {
  proxyHeaderRead(m_, clientOf(*connection), header);
}

}  // namespace parlo::socket
