#pragma once
// A TCP server: listeners on the configured endpoints, the
// locked list of live connections (`contexts`), and a small pool of I/O
// threads that serve the connections. A connection is served by one I/O
// thread at a time (its handler runs never overlap), but it has no thread of
// its own while it is idle, so holding many connections costs little.
// A handler may hold a connection's reading while it waits for an answer
// from elsewhere (Connection::pauseReading); the I/O thread goes on with
// other connections meanwhile.
// Thread safe unless a method says otherwise.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/Connection.h"
#include "net/ConnectionList.h"
#include "net/IdleMemoryReturn.h"
#include "net/ProxyHeader.h"
#include "net/ResumeQueue.h"
#include "net/SendFlusher.h"
#include "net/SignalledQueue.h"
#include "net/Transport.h"
#include "net/WebSocketHandshake.h"

namespace parlo::net {

// What the server calls, on an I/O thread, for one connection at a time.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  virtual std::shared_ptr<Connection> createConnection(int fd, int localPort) = 0;
  // Before the first read; may close the connection.
  virtual void onConnect(const std::shared_ptr<Connection>& connection) = 0;
  // One whole message without its NUL. It may hold the connection's reading
  // (connection->pauseReading()): no message of the connection is handed
  // over after this one until connection->resumeReading(), which any thread
  // may call (also before this call returns). The messages held then come,
  // in order, on an I/O thread.
  virtual void onMessage(const std::shared_ptr<Connection>& connection, std::string& message) = 0;
  // After the connection has closed, whoever closed it (also while its
  // reading was held).
  virtual void onDisconnect(const std::shared_ptr<Connection>& connection) = 0;
  // Longest accepted message in bytes for this connection now; 0: no limit.
  virtual size_t maxMessageLength(const Connection& connection) const = 0;

  // Read on I/O threads; changed only while the server is inactive.
  virtual const WebSocketOptions& webSocketOptions() const = 0;
  // A WebSocket handshake succeeded on an admitted connection (before its
  // first message); may close the connection.
  virtual void onWebSocketOpen(const std::shared_ptr<Connection>& connection, const ws::HandshakeResult& handshake) = 0;
  // A WebSocket handshake was refused (`why`: status and reason); the
  // refusal is on its way and the connection ends.
  virtual void onWebSocketRefused(const std::shared_ptr<Connection>& connection, const std::string& why) = 0;

  // Whether the connection comes from a trusted proxy, which sends a PROXY
  // header before anything else. On the accepting thread, after createConnection.
  virtual bool awaitsProxyHeader(Connection& /*connection*/) { return false; }
  // Such a connection's header was read: whole, or malformed (the connection
  // then ends). Before onConnect; may close the connection.
  virtual void onProxyHeader(const std::shared_ptr<Connection>& /*connection*/, const proxy::Parse& /*header*/) {}
};

struct Endpoint {
  std::string ip;
  uint16_t port = 0;
  EndpointKind kind = EndpointKind::Both;
};

class TcpServer {
 public:
  TcpServer(ConnectionHandler& handler, size_t ioThreads, size_t sendQueueLimitBytes);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Endpoints to bind at the next activate(). Only while inactive.
  void setEndpoints(std::vector<Endpoint> endpoints, int listenQueue);
  // Binds every endpoint and starts accepting. Throws std::runtime_error
  // naming the endpoint that failed (nothing stays bound then).
  void activate();
  // Closes the listeners and stops accepting; connections stay.
  void deactivate();
  bool active() const { return active_.load(); }
  // Ports actually bound, in endpoint order (an endpoint with port 0 gets one).
  std::vector<uint16_t> boundPorts() const;

  // Runs `task` on one I/O thread, after the tasks posted before it and
  // before those posted after it, inside that thread's turn (what it sends
  // leaves with the turn's writes). Tasks still queued when the server ends
  // are dropped. Any thread.
  using Task = std::function<void()>;
  void post(Task task) { posted_.push(std::move(task)); }

  // The list of live connections with its lock. Entries are added when
  // first served (before a proxy's header is read and before admission) and
  // removed when their leave handling has run.
  ConnectionList& contexts() { return contexts_; }
  void removeContext(const Connection* connection) { contexts_.remove(connection); }

  // Connections accepted whose leave handling has not finished yet.
  int liveConnections() const { return liveConnections_.load(); }
  SendFlusher& flusher() { return flusher_; }
  size_t sendQueueLimit() const { return sendQueueLimit_; }

 private:
  struct Slot;
  enum class Held { Done, Parked, Ended };
  void acceptLoop();
  // Accepts one connection of the endpoint's listener into the pool; false
  // when none is waiting (or descriptors ran out).
  bool acceptOne(int listenFd, size_t endpoint);
  void ioLoop();
  void armQueue(int op, int fd, void* tag);
  void serveResumed(char* buffer, size_t size);
  void runPosted();
  void serve(Slot* slot, char* buffer, size_t size);
  bool handOver(Slot* slot, std::string& message);
  Held deliverHeld(Slot* slot);
  bool park(Slot* slot);
  bool takeProxyHeader(Slot* slot);
  void rearm(Slot* slot, uint32_t events);
  void finish(Slot* slot);

  ConnectionHandler& handler_;
  const size_t sendQueueLimit_;
  SendFlusher flusher_;

  // Listener state: changed by activate/deactivate (serialised by the caller).
  std::vector<Endpoint> endpoints_;  // read by the accept thread too
  int listenQueue_ = 20;
  std::vector<int> listenFds_;
  std::vector<uint16_t> boundPorts_;
  int wakeFd_ = -1;
  std::thread acceptThread_;
  std::atomic<bool> active_{false};

  // I/O pool: constant after construction.
  // One I/O thread: connections' read events are edge-triggered (see rearm).
  const bool edgeTriggered_;
  int epollFd_ = -1;
  int stopFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> ioThreads_;
  // Connections whose held reading may go on; shared with the connections
  // parked on it, which may outlive the server.
  std::shared_ptr<ResumeQueue> resumed_ = std::make_shared<ResumeQueue>();  // self-synchronised
  // Work other threads hand to the pool (post).
  SignalledQueue<Task> posted_;  // self-synchronised
  std::atomic<uint32_t> postedHandoff_{0};  // see runPosted
  // Edge-triggered: the slots whose turn ended before their socket was
  // empty. The one I/O thread's alone.
  std::vector<Slot*> readAgain_;
  IdleMemoryReturn memoryReturn_;  // self-synchronised

  ConnectionList contexts_;  // self-synchronised

  std::atomic<int> liveConnections_{0};
};

}  // namespace parlo::net
