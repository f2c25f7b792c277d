#pragma once
// One accepted TCP connection: its socket and its bounded outbound queue.
// Thread safe: any thread may queue frames; each frame goes out whole, in
// queue order, by non-blocking writes that never wait on the socket.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ThreadAnnotations.h"

namespace parlo::net {

class SendFlusher;
using Frame = std::shared_ptr<const std::string>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(int fd, SendFlusher& flusher, size_t queueLimitBytes);
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The socket. Read by the thread serving the connection, and under the
  // connection's own lock; -1 once closeSocket() has run.
  int fd() const { return fd_; }

  enum class QueueResult { Queued, Closed, Overflow };
  // Queues one whole frame. Overflow: the queue passed its bound; the
  // connection is then shut down at once (the caller reports it).
  QueueResult enqueue(Frame frame);

  // Writes what is queued as far as the socket takes it without waiting;
  // the rest is left to the flusher.
  void flush();

  // Server-side disconnect: what is queued is still delivered (for at most
  // `drainTime`), then the socket is shut down, which ends the reader.
  void closeAfterFlush(std::chrono::milliseconds drainTime = std::chrono::seconds(2));
  // Shuts the socket down now; what is queued is dropped.
  void abort();
  // Closes the socket, on the thread serving the connection once it is done
  // with it; later sends are dropped.
  void closeSocket();
  // True once a server-side disconnect was asked for or the socket failed.
  bool closing() const;

  // True for the first caller only: a failed send is reported once per connection.
  bool firstSendFailure() { return !sendFailureReported_.exchange(true, std::memory_order_relaxed); }

  size_t queuedBytes() const;
  bool isShut() const;

  // Flusher side: the socket has become writable, or the drain time passed.
  void onWritable();
  void onDrainTimeout();

 private:
  void writeQueuedLocked() REQUIRES(outMutex_);
  void shutdownLocked() REQUIRES(outMutex_);

  int fd_;  // written only by closeSocket(), under outMutex_; read by the serving thread without it
  SendFlusher& flusher_;
  const size_t queueLimitBytes_;

  mutable Mutex outMutex_;
  std::deque<Frame> queue_ GUARDED_BY(outMutex_);
  size_t headOffset_ GUARDED_BY(outMutex_) = 0;  // bytes of queue_.front() already written
  size_t queuedBytes_ GUARDED_BY(outMutex_) = 0;
  bool waitingWritable_ GUARDED_BY(outMutex_) = false;  // armed in the flusher
  bool closeRequested_ GUARDED_BY(outMutex_) = false;
  bool shut_ GUARDED_BY(outMutex_) = false;
  std::atomic<bool> sendFailureReported_{false};  // self-synchronised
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
