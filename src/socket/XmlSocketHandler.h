#pragma once
// The socket server's handlers: admission when a connection arrives, one run
// per received message, and the leave handling when it has closed. Each runs
// on the I/O thread serving the connection, one at a time for each connection.
#include <chrono>

#include "net/TcpServer.h"
#include "socket/Client.h"
#include "socket/HostNameCache.h"

namespace parlo::socket {

struct SocketParts;

class XmlSocketHandler : public net::ConnectionHandler {
 public:
  explicit XmlSocketHandler(SocketParts& m);
  void attach(net::TcpServer& server) { server_ = &server; }

  std::shared_ptr<net::Connection> createConnection(int fd, int localPort) override;
  void onConnect(const std::shared_ptr<net::Connection>& connection) override;
  void onMessage(const std::shared_ptr<net::Connection>& connection, std::string& message) override;
  void onDisconnect(const std::shared_ptr<net::Connection>& connection) override;
  size_t maxMessageLength(const net::Connection& connection) const override;
  const WebSocketOptions& webSocketOptions() const override;
  void onWebSocketOpen(const std::shared_ptr<net::Connection>& connection,
                       const net::ws::HandshakeResult& handshake) override;
  void onWebSocketRefused(const std::shared_ptr<net::Connection>& connection, const std::string& why) override;
  bool awaitsProxyHeader(net::Connection& connection) override;
  void onProxyHeader(const std::shared_ptr<net::Connection>& connection, const net::proxy::Parse& header) override;

 private:
  SocketParts& m_;
  net::TcpServer* server_ = nullptr;
  HostNameCache hostNames_;
};

// The host name of an IPv4 address by a reverse lookup (at most 50 characters).
bool hostByAddress(const std::string& address, std::string& host, std::string& error);
// The peer's address and host name, looked up when the connection is
// accepted (on the accepting thread, so a slow name service holds up only new
// connections, never the ones being served).
PeerLookup lookUpPeer(int fd, int32_t acceptedPort, HostNameCache& hostNames);
// Admission of a new connection (refusals, idle sweep, the client's fields).
void xmlServerConnect(SocketParts& m, TClient& client);
// The most places of maxUsers that connections which have not logged in may
// hold: half of them, rounded up (0: maxUsers sets no limit). One more
// arriving closes the one among them that has waited longest.
size_t preLoginShare(int32_t maxUsers);
// The black and white lists: true (after the log line) when they refuse the address.
bool refusedByAddressLists(SocketParts& m, const std::string& address);
// An admitted client's WebSocket handshake succeeded: behind a trusted proxy
// the forwarded address becomes its address, if the lists admit it.
void webSocketOpened(SocketParts& m, TClient& client, const net::ws::HandshakeResult& handshake);
// The client named by X-Forwarded-For: the right-most address that is not
// one of the trusted proxies; empty when there is none or it is no IPv4 address.
std::string forwardedClient(const std::string& forwardedFor, const std::string& trustedProxies);
// How long a trusted proxy has to send its PROXY header.
inline constexpr std::chrono::seconds kProxyHeaderTime{5};
// Whether the client's peer is one of the trusted proxies of the PROXY
// protocol, which send a header first; marks the client as awaiting it.
// On the accepting thread, before the connection is served.
bool awaitProxyHeader(SocketParts& m, TClient& client);
// A trusted proxy's header was read (before admission): the client it names
// becomes the connection's peer; a malformed header ends the connection with
// its line.
void proxyHeaderRead(SocketParts& m, TClient& client, const net::proxy::Parse& header);
// The header timer (main thread, with the login timer): ends every trusted
// proxy's connection whose header has not come within kProxyHeaderTime.
void closeSilentProxies(SocketParts& m);
// The idle sweep; runs while a connection is admitted.
void sweepIdleClients(SocketParts& m);
// Whether a client that has not logged in has passed loginTimeOut at `now`.
bool loginTimedOut(SocketParts& m, const TClient& client, TDateTime now) REQUIRES(contextsLocked);
// Ends a connection whose login time is up: the "Test time" line and the
// server's disconnect.
void endLoginTimeOut(SocketParts& m, TClient& client);
// The login timer's tick (main thread, once a second while the socket server
// runs): ends every connection that has not logged in within loginTimeOut,
// so that they do not hold places until a sweep or their next message.
void closeExpiredLogins(SocketParts& m);
// One received message, handled completely.
void xmlServerExecute(SocketParts& m, TClient& client, std::string& message);

}  // namespace parlo::socket
