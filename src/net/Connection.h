#pragma once
// One accepted TCP connection: its socket and its bounded outbound queue.
// Thread safe: any thread may queue frames; each frame goes out whole, in
// queue order, by non-blocking writes that never wait on the socket.
// A WebSocket client's frames go out each in one binary WebSocket frame.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/SpinMutex.h"
#include "core/ThreadAnnotations.h"
#include "net/OutputBuffer.h"

namespace parlo::net {

class SendFlusher;
class FlushBatch;

// Where a connection whose reading was held goes back once it may go on:
// the I/O pool that serves it. Thread safe; wake() is called under the
// connection's lock, so it takes no lock of the connection's.
class ReadWaker {
 public:
  virtual ~ReadWaker() = default;
  // `slot` is what the pool gave Connection::parkReading().
  virtual void wake(void* slot) = 0;
};

// What the protocol above keeps for one connection. The connection owns it
// and ends it with itself.
class ConnectionSession {
 public:
  virtual ~ConnectionSession() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(int fd, SendFlusher& flusher, size_t queueLimitBytes);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The protocol's session: attached once, before the connection is served
  // (by the server's connection factory), then constant until the end.
  void attachSession(std::unique_ptr<ConnectionSession> session) { session_ = std::move(session); }
  ConnectionSession* session() const { return session_.get(); }

  // The socket. Read by the thread serving the connection, and under the
  // connection's own lock; -1 once closeSocket() has run.
  int fd() const { return fd_; }

  enum class QueueResult { Queued, Closed, Overflow };
  // Queues one whole frame (its bytes are copied). Overflow: the queue
  // passed its bound; the connection is then shut down at once (the caller
  // reports it).
  QueueResult enqueue(std::string_view frame);

  // How queued frames reach the wire. Hold: kept back until the kind of
  // client is known (a connection on an endpoint that serves both kinds,
  // before its first bytes, or a WebSocket before its handshake); Raw: as
  // they are; WebSocket: each in one binary WebSocket frame.
  enum class Framing { Hold, Raw, WebSocket };
  Framing framing() const;
  // Before the connection is served: keep frames back until startRaw() or
  // startWebSocket(). A server-side disconnect meanwhile waits at most
  // `decideTime` for the kind; then the connection goes raw when
  // `rawFallback`, else it is cut.
  void holdUntilKnown(bool rawFallback, std::chrono::milliseconds decideTime);
  // The client speaks the XML socket: what was held goes out as it is.
  void startRaw();
  // The client's WebSocket handshake succeeded: `answer` goes out first, then
  // what was held, each frame as a binary WebSocket frame. False when the
  // kind was already decided.
  bool startWebSocket(std::string answer);
  // Queues bytes as they are, outside the frames of messages (handshake
  // refusals, WebSocket control frames).
  QueueResult enqueueControl(std::string bytes);
  // The WebSocket handshake failed: what was held is dropped, `answer` (the
  // HTTP refusal) goes out as it is, and the connection ends.
  void refuseHandshake(std::string answer);
  // WebSocket: queues a close frame with `code` (unless one was queued) and
  // ends the connection as closeAfterFlush() does.
  void closeWebSocket(uint16_t code);

  // Writes what is queued as far as the socket takes it without waiting;
  // the rest is left to the flusher.
  void flush();

  // Server-side disconnect: what is queued is still delivered (for at most
  // `drainTime`), then the socket is shut down, which ends the reader. A
  // WebSocket gets a close frame (1000) after it, and the socket is shut for
  // writing only, so that the client can answer the close and end the
  // connection itself (the drain time still bounds the wait).
  void closeAfterFlush(std::chrono::milliseconds drainTime = std::chrono::seconds(2));
  // Shuts the socket down now; what is queued is dropped.
  void abort();
  // Closes the socket, on the thread serving the connection once it is done
  // with it; later sends are dropped.
  void closeSocket();
  // True once a server-side disconnect was asked for or the socket failed.
  bool closing() const;

  // Holding the reading, for a handler that answers a message only when an
  // answer from elsewhere arrives (on another thread) and must not see the
  // client's next message before. Called from ConnectionHandler::onMessage,
  // on the I/O thread serving the connection: the messages after this one
  // are not handed over, whole messages already received stay with the
  // server, and the socket is not read, until resumeReading(). Meanwhile the
  // I/O thread serves other connections. A server-side disconnect ends the
  // hold (the messages held are dropped, as the input of a closing connection
  // is). Pauses are not counted: one resume ends them all.
  void pauseReading();
  // Ends the hold. Any thread, at any time: also before the pausing
  // onMessage has returned, and after the connection has ended (it then does
  // nothing). The messages held are handed over in order on an I/O thread,
  // never on the caller's and never beside another handler run of the same
  // connection; then the socket is read again.
  void resumeReading();

  // I/O pool side. Whether messages are handed over now: neither paused nor closing.
  bool takesMessages() const;
  // The thread serving the connection gives it up while its reading is
  // paused: `waker` gets `slot` back once resumeReading() or a server-side
  // disconnect comes, on the thread that calls it. False, nothing given up,
  // when the reading is not paused (a resume came first) or the connection is closing.
  bool parkReading(std::shared_ptr<ReadWaker> waker, void* slot);

  // True for the first caller only: a failed send is reported once per connection.
  bool firstSendFailure() { return !sendFailureReported_.exchange(true, std::memory_order_relaxed); }

  size_t queuedBytes() const;
  bool isShut() const;

  // Flusher side: the socket has become writable, or the drain time passed.
  void onWritable();
  void onDrainTimeout();

 private:
  // Bytes kept back while the kind of client is undecided (Framing::Hold):
  // a message frame, framed once the kind is known, or control bytes.
  struct HeldBytes {
    std::string bytes;
    bool message = false;
  };

  QueueResult pushLocked(std::string_view bytes, bool message, FlushBatch* batch) REQUIRES(outMutex_);
  QueueResult afterQueuedLocked(FlushBatch* batch) REQUIRES(outMutex_);
  // Appends bytes to the output as they are, or a message as the framing
  // decided wants it (a WebSocket's in its frame).
  void appendLocked(std::string_view bytes, bool message) REQUIRES(outMutex_);
  // The framing decided: what was held goes out, framed as it now is.
  void releaseHeldLocked() REQUIRES(outMutex_);
  // Bytes still to go: the output's, and what is held.
  size_t queuedLocked() const REQUIRES(outMutex_);
  bool emptyLocked() const REQUIRES(outMutex_) { return out_.empty() && held_.empty(); }
  void clearQueueLocked() REQUIRES(outMutex_);
  void queueCloseFrameLocked(uint16_t code) REQUIRES(outMutex_);
  void requestCloseLocked(std::chrono::milliseconds drainTime) REQUIRES(outMutex_);
  void watchDrainLocked() REQUIRES(outMutex_);
  void writeQueuedLocked() REQUIRES(outMutex_);
  void shutdownLocked() REQUIRES(outMutex_);
  void wakeParkedLocked() REQUIRES(outMutex_);

  int fd_;  // written only by closeSocket(), under outMutex_; read by the serving thread without it
  SendFlusher& flusher_;
  const size_t queueLimitBytes_;

  mutable SpinMutex outMutex_;
  // What is still to go, whole frames in order (a WebSocket's each with its
  // header). Copied in rather than shared: a room's notice costs its members
  // a copy of its bytes instead of a reference count each.
  OutputBuffer out_ GUARDED_BY(outMutex_);
  std::vector<HeldBytes> held_ GUARDED_BY(outMutex_);  // Framing::Hold only
  bool waitingWritable_ GUARDED_BY(outMutex_) = false;  // armed in the flusher
  bool closeRequested_ GUARDED_BY(outMutex_) = false;
  bool shut_ GUARDED_BY(outMutex_) = false;
  Framing framing_ GUARDED_BY(outMutex_) = Framing::Raw;
  bool rawFallback_ GUARDED_BY(outMutex_) = true;  // what a held connection becomes when undecided
  std::chrono::milliseconds decideTime_ GUARDED_BY(outMutex_){0};
  std::chrono::milliseconds drainTime_ GUARDED_BY(outMutex_){0};  // of the disconnect asked for
  bool closeFrameQueued_ GUARDED_BY(outMutex_) = false;
  bool writeShut_ GUARDED_BY(outMutex_) = false;  // WebSocket, shut for writing after the close frame
  bool readPaused_ GUARDED_BY(outMutex_) = false;
  // While parked (see parkReading): where the connection goes back, and its slot there.
  std::shared_ptr<ReadWaker> parkedWaker_ GUARDED_BY(outMutex_);
  void* parkedSlot_ GUARDED_BY(outMutex_) = nullptr;
  std::atomic<bool> sendFailureReported_{false};  // self-synchronised
  std::unique_ptr<ConnectionSession> session_;    // see attachSession
};

// Collects the connections a thread queued frames for while it handles one
// batch of input, and flushes each once when the batch ends, so that several
// frames for one connection leave in one write.
class FlushBatch {
 public:
  FlushBatch();
  ~FlushBatch();
  FlushBatch(const FlushBatch&) = delete;
  FlushBatch& operator=(const FlushBatch&) = delete;
  // The batch open on this thread, or none.
  static FlushBatch* current();
  void add(std::shared_ptr<Connection> connection);
  void flushAll();

 private:
  FlushBatch* previous_;
  std::vector<std::shared_ptr<Connection>> pending_;
};

}  // namespace parlo::net
