#pragma once
// The socket server's handlers: admission when a connection arrives, one run
// per received message, and the leave handling when it has closed. Each runs
// on the I/O thread serving the connection, one at a time for each connection.
#include "core/Client.h"
#include "net/TcpServer.h"

namespace parlo {
class ParloModule;
}

namespace parlo::socket {

class XmlSocketHandler : public net::ConnectionHandler {
 public:
  explicit XmlSocketHandler(ParloModule& m) : m_(m) {}
  void attach(net::TcpServer& server) { server_ = &server; }

  std::shared_ptr<net::Connection> createConnection(int fd, int localPort) override;
  void onConnect(const std::shared_ptr<net::Connection>& connection) override;
  void onMessage(const std::shared_ptr<net::Connection>& connection, std::string& message) override;
  void onDisconnect(const std::shared_ptr<net::Connection>& connection) override;
  size_t maxMessageLength(const net::Connection& connection) const override;

 private:
  ParloModule& m_;
  net::TcpServer* server_ = nullptr;
};

// The peer's address and host name, looked up when the connection is
// accepted (on the accepting thread, so a slow name service holds up only new
// connections, never the ones being served).
void lookUpPeer(TClient& client);
// Admission of a new connection (refusals, idle sweep, the client's fields).
void xmlServerConnect(ParloModule& m, TClient& client);
// The idle sweep; runs while a connection is admitted.
void sweepIdleClients(ParloModule& m);
// Whether a client that has not logged in has passed loginTimeOut at `now`.
bool loginTimedOut(ParloModule& m, const TClient& client, bool isLoggedIn, TDateTime now);
// Ends a connection whose login time is up: the "Test time" line and the
// server's disconnect.
void endLoginTimeOut(ParloModule& m, TClient& client);
// The login timer's tick (main thread, once a second while the socket server
// runs): ends every connection that has not logged in within loginTimeOut,
// so that they do not hold places until a sweep or their next message.
void closeExpiredLogins(ParloModule& m);
// One received message, handled completely.
void xmlServerExecute(ParloModule& m, TClient& client, std::string& message);

}  // namespace parlo::socket
