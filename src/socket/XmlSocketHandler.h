#pragma once
// The socket server's handlers: admission when a connection arrives, one run
// per received message, and the leave handling when it has closed. Each runs
// on the I/O thread serving the connection, one at a time for each connection.
#include "core/Client.h"
#include "net/TcpServer.h"

namespace parlo {
class ServerContext;
}

namespace parlo::socket {

class XmlSocketHandler : public net::ConnectionHandler {
 public:
  explicit XmlSocketHandler(ServerContext& m) : m_(m) {}
  void attach(net::TcpServer& server) { server_ = &server; }

  std::shared_ptr<net::Connection> createConnection(int fd, int localPort) override;
  void onConnect(const std::shared_ptr<net::Connection>& connection) override;
  void onMessage(const std::shared_ptr<net::Connection>& connection, std::string& message) override;
  void onDisconnect(const std::shared_ptr<net::Connection>& connection) override;
  size_t maxMessageLength(const net::Connection& connection) const override;
  const net::WebSocketOptions& webSocketOptions() const override;
  void onWebSocketOpen(const std::shared_ptr<net::Connection>& connection,
                       const net::ws::HandshakeResult& handshake) override;
  void onWebSocketRefused(const std::shared_ptr<net::Connection>& connection, const std::string& why) override;

 private:
  ServerContext& m_;
  net::TcpServer* server_ = nullptr;
};

// The peer's address and host name, looked up when the connection is
// accepted (on the accepting thread, so a slow name service holds up only new
// connections, never the ones being served).
void lookUpPeer(TClient& client);
// Admission of a new connection (refusals, idle sweep, the client's fields).
void xmlServerConnect(ServerContext& m, TClient& client);
// The black and white lists: true (after the log line) when they refuse the address.
bool refusedByAddressLists(ServerContext& m, const std::string& address);
// An admitted client's WebSocket handshake succeeded: behind a trusted proxy
// the forwarded address becomes its address, if the lists admit it.
void webSocketOpened(ServerContext& m, TClient& client, const net::ws::HandshakeResult& handshake);
// The client named by X-Forwarded-For: the right-most address that is not
// one of the trusted proxies; empty when there is none or it is no IPv4 address.
std::string forwardedClient(const std::string& forwardedFor, const std::string& trustedProxies);
// The idle sweep; runs while a connection is admitted.
void sweepIdleClients(ServerContext& m);
// Whether a client that has not logged in has passed loginTimeOut at `now`.
bool loginTimedOut(ServerContext& m, const TClient& client, bool isLoggedIn, TDateTime now);
// Ends a connection whose login time is up: the "Test time" line and the
// server's disconnect.
void endLoginTimeOut(ServerContext& m, TClient& client);
// The login timer's tick (main thread, once a second while the socket server
// runs): ends every connection that has not logged in within loginTimeOut,
// so that they do not hold places until a sweep or their next message.
void closeExpiredLogins(ServerContext& m);
// One received message, handled completely.
void xmlServerExecute(ServerContext& m, TClient& client, std::string& message);

}  // namespace parlo::socket
