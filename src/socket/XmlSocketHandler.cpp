#include "socket/XmlSocketHandler.h"

#include <algorithm>

#include "core/ServerContext.h"
#include "socket/Leave.h"

namespace parlo::socket {

std::shared_ptr<net::Connection> XmlSocketHandler::createConnection(int fd, int localPort) {
  auto client = std::make_shared<TClient>(fd, server_->flusher(), server_->sendQueueLimit(), localPort);
  lookUpPeer(*client);
  return client;
}

void XmlSocketHandler::onConnect(const std::shared_ptr<net::Connection>& connection) {
  xmlServerConnect(m_, static_cast<TClient&>(*connection));
}

void XmlSocketHandler::onMessage(const std::shared_ptr<net::Connection>& connection, std::string& message) {
  TrafficCounters::add(m_.traffic.messagesReceived);
  TrafficCounters::add(m_.traffic.bytesIn, message.size() + 1);  // with its NUL
  xmlServerExecute(m_, static_cast<TClient&>(*connection), message);
}

void XmlSocketHandler::onDisconnect(const std::shared_ptr<net::Connection>& connection) {
  xmlServerDisconnect(m_, static_cast<TClient&>(*connection));
}

// A connection that has not logged in yet holds at most a login's worth of
// unfinished input, whatever maxMsgLength allows.
size_t XmlSocketHandler::maxMessageLength(const net::Connection& connection) const {
  int32_t max = m_.socketSettings.maxMsgLength.load(std::memory_order_relaxed);
  size_t limit = max > 0 ? static_cast<size_t>(max) : 0;
  if (static_cast<const TClient&>(connection).hasLoggedIn.load(std::memory_order_relaxed)) return limit;
  int32_t beforeLogin = m_.socketSettings.maxLoginMsgLength;
  if (beforeLogin <= 0) return limit;
  return limit == 0 ? static_cast<size_t>(beforeLogin) : std::min(limit, static_cast<size_t>(beforeLogin));
}

const net::WebSocketOptions& XmlSocketHandler::webSocketOptions() const { return m_.socketSettings.webSocket; }

void XmlSocketHandler::onWebSocketOpen(const std::shared_ptr<net::Connection>& connection,
                                       const net::ws::HandshakeResult& handshake) {
  try {
    webSocketOpened(m_, static_cast<TClient&>(*connection), handshake);
  } catch (const std::exception& e) {
    m_.logError(std::string("WebSocket open: ") + e.what());
  }
}

void XmlSocketHandler::onWebSocketRefused(const std::shared_ptr<net::Connection>& connection, const std::string& why) {
  m_.logServer("WebSocket refused: " + static_cast<TClient&>(*connection).peerLookup.address + " (" + why + ")");
}

}  // namespace parlo::socket
