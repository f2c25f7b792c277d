#include "net/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "net/SendFlusher.h"
#include "net/SocketCalls.h"
#include "net/WebSocketFrames.h"

namespace parlo::net {

Connection::Connection(int fd, SendFlusher& flusher, size_t queueLimitBytes)
    : fd_(fd), flusher_(flusher), queueLimitBytes_(queueLimitBytes) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

// Once for each member of a room a notice goes to: the queueing steps are
// compiled into this one function.
[[gnu::flatten]] Connection::QueueResult Connection::enqueue(std::string_view frame) {
  FlushBatch* batch = FlushBatch::current();
  LockGuard lock(outMutex_);
  if (shut_ || closeRequested_) return QueueResult::Closed;
  return pushLocked(frame, true, batch);
}

Connection::QueueResult Connection::enqueueControl(std::string bytes) {
  FlushBatch* batch = FlushBatch::current();
  LockGuard lock(outMutex_);
  if (shut_ || closeRequested_) return QueueResult::Closed;
  return pushLocked(bytes, false, batch);
}

Connection::QueueResult Connection::pushLocked(std::string_view bytes, bool message, FlushBatch* batch) {
  size_t size = bytes.size();
  if (message && framing_ == Framing::WebSocket) size += ws::headerSize(bytes.size());
  if (queueLimitBytes_ > 0 && queuedLocked() + size > queueLimitBytes_) {
    shutdownLocked();
    return QueueResult::Overflow;
  }
  bool wasEmpty = emptyLocked();
  if (framing_ == Framing::Hold)
    held_.push_back(HeldBytes{std::string(bytes), message});
  else
    appendLocked(bytes, message);
  return wasEmpty ? afterQueuedLocked(batch) : QueueResult::Queued;
}

void Connection::appendLocked(std::string_view bytes, bool message) {
  if (!message || framing_ != Framing::WebSocket) {
    out_.append(bytes);
    return;
  }
  char header[ws::kMaxServerHeaderBytes];
  out_.append(std::string_view(header, ws::encodeHeader(header, ws::kBinary, bytes.size())), bytes);
}

size_t Connection::queuedLocked() const {
  size_t queued = out_.size();
  for (const HeldBytes& h : held_) queued += h.bytes.size();
  return queued;
}

Connection::QueueResult Connection::afterQueuedLocked(FlushBatch* batch) {
  if (waitingWritable_ || framing_ == Framing::Hold) return QueueResult::Queued;  // written later
  if (batch) {
    // The first frame of this batch schedules the write; later ones join it.
    batch->add(shared_from_this());
  } else {
    writeQueuedLocked();
  }
  return QueueResult::Queued;
}

void Connection::clearQueueLocked() {
  out_.release();
  std::vector<HeldBytes>().swap(held_);
}

void Connection::releaseHeldLocked() {
  for (HeldBytes& h : held_) appendLocked(h.bytes, h.message);
  std::vector<HeldBytes>().swap(held_);
}

Connection::Framing Connection::framing() const {
  LockGuard lock(outMutex_);
  return framing_;
}

void Connection::holdUntilKnown(bool rawFallback, std::chrono::milliseconds decideTime) {
  LockGuard lock(outMutex_);
  framing_ = Framing::Hold;
  rawFallback_ = rawFallback;
  decideTime_ = decideTime;
}

void Connection::startRaw() {
  LockGuard lock(outMutex_);
  if (framing_ != Framing::Hold) return;
  framing_ = Framing::Raw;
  if (shut_) return;
  releaseHeldLocked();
  if (!waitingWritable_) writeQueuedLocked();
  if (closeRequested_) watchDrainLocked();
}

bool Connection::startWebSocket(std::string answer) {
  LockGuard lock(outMutex_);
  if (framing_ != Framing::Hold) return false;
  framing_ = Framing::WebSocket;
  if (shut_) return true;
  // Nothing was written while held: the answer goes first, then every held
  // frame, whole.
  out_.append(answer);
  releaseHeldLocked();
  if (closeRequested_) queueCloseFrameLocked(ws::kNormalClosure);
  if (!waitingWritable_) writeQueuedLocked();
  if (closeRequested_) watchDrainLocked();
  return true;
}

void Connection::refuseHandshake(std::string answer) {
  LockGuard lock(outMutex_);
  if (shut_ || framing_ != Framing::Hold) return;
  framing_ = Framing::Raw;
  clearQueueLocked();
  out_.append(answer);
  requestCloseLocked(std::chrono::seconds(2));
}

void Connection::closeWebSocket(uint16_t code) {
  LockGuard lock(outMutex_);
  if (shut_) return;
  // The close frame must be queued before the close is requested: requestCloseLocked writes at
  // once, and on an emptied queue it shuts the writing side.
  if (framing_ == Framing::WebSocket) queueCloseFrameLocked(code);
  requestCloseLocked(std::chrono::seconds(2));
}

void Connection::flush() {
  LockGuard lock(outMutex_);
  // While the flusher waits for the socket, onWritable will carry on with the queue, so trying
  // here would gain nothing.
  if (!waitingWritable_) writeQueuedLocked();
}

void Connection::closeAfterFlush(std::chrono::milliseconds drainTime) {
  LockGuard lock(outMutex_);
  if (shut_) return;
  if (framing_ == Framing::WebSocket) queueCloseFrameLocked(ws::kNormalClosure);
  requestCloseLocked(drainTime);
}

void Connection::requestCloseLocked(std::chrono::milliseconds drainTime) {
  closeRequested_ = true;
  wakeParkedLocked();  // a held reader goes on, to see the end of the connection
  drainTime_ = drainTime;
  if (framing_ == Framing::Hold) {
    if (emptyLocked()) {
      shutdownLocked();  // nothing to tell the client
      return;
    }
    // Wait for the client's first bytes to tell how to send what is queued.
    flusher_.watchDrain(shared_from_this(), std::chrono::steady_clock::now() + decideTime_);
    return;
  }
  if (!waitingWritable_) writeQueuedLocked();
  watchDrainLocked();
}

void Connection::watchDrainLocked() {
  if (!shut_) flusher_.watchDrain(shared_from_this(), std::chrono::steady_clock::now() + drainTime_);
}

void Connection::queueCloseFrameLocked(uint16_t code) {
  if (closeFrameQueued_) return;
  closeFrameQueued_ = true;
  // Past the queue's bound too: the close is the last frame.
  out_.append(ws::encodeClose(code));
}

void Connection::abort() {
  LockGuard lock(outMutex_);
  shutdownLocked();
}

void Connection::closeSocket() {
  LockGuard lock(outMutex_);
  shutdownLocked();
  if (fd_ >= 0) ::close(fd_);
  // With -1 here the destructor doesn't close the number again, which the system may have given to
  // another file by then.
  fd_ = -1;
}

bool Connection::closing() const {
  LockGuard lock(outMutex_);
  return closeRequested_ || shut_;
}

size_t Connection::queuedBytes() const {
  LockGuard lock(outMutex_);
  return queuedLocked();
}

bool Connection::isShut() const {
  LockGuard lock(outMutex_);
  return shut_;
}

void Connection::onWritable() {
  LockGuard lock(outMutex_);
  // Cleared before writing, so that a socket that fills up again is armed again.
  waitingWritable_ = false;
  writeQueuedLocked();
}

void Connection::onDrainTimeout() {
  LockGuard lock(outMutex_);
  if (framing_ == Framing::Hold && rawFallback_ && !shut_) {
    // No first bytes in time: a client of the XML socket, as before.
    framing_ = Framing::Raw;
    releaseHeldLocked();
    if (!waitingWritable_) writeQueuedLocked();
    watchDrainLocked();
    return;
  }
  shutdownLocked();
}

void Connection::writeQueuedLocked() {
  if (framing_ == Framing::Hold) return;
  while (!out_.empty() && !shut_) {
    ssize_t n = sendTo(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!waitingWritable_) {
          waitingWritable_ = true;
          flusher_.armWritable(shared_from_this());
        }
        return;
      }
      shutdownLocked();  // broken socket: the reader sees it and ends
      return;
    }
    out_.consume(static_cast<size_t>(n));  // given back once all is written
  }
  if (emptyLocked() && closeRequested_ && !shut_) {
    if (framing_ != Framing::WebSocket) {
      shutdownLocked();
    } else if (!writeShut_) {
      // The close frame is out: the client answers it and closes.
      writeShut_ = true;
      ::shutdown(fd_, SHUT_WR);
    }
  }
}

void Connection::shutdownLocked() {
  if (shut_) return;
  shut_ = true;
  wakeParkedLocked();
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  clearQueueLocked();
}

void Connection::pauseReading() {
  LockGuard lock(outMutex_);
  readPaused_ = true;
}

void Connection::resumeReading() {
  LockGuard lock(outMutex_);
  readPaused_ = false;
  wakeParkedLocked();
}

bool Connection::takesMessages() const {
  LockGuard lock(outMutex_);
  return !readPaused_ && !closeRequested_ && !shut_;
}

bool Connection::parkReading(std::shared_ptr<ReadWaker> waker, void* slot) {
  LockGuard lock(outMutex_);
  // Tested under the lock that resumeReading takes: a resume that came first is seen here, so no
  // slot is parked after its wake-up has passed.
  if (!readPaused_ || closeRequested_ || shut_) return false;
  parkedWaker_ = std::move(waker);
  parkedSlot_ = slot;
  return true;
}

void Connection::wakeParkedLocked() {
  if (!parkedWaker_) return;
  // Taken out of the member before the call, so each parking is woken at most once, whether a
  // resume or a close comes first.
  std::shared_ptr<ReadWaker> waker = std::move(parkedWaker_);
  parkedWaker_.reset();
  waker->wake(std::exchange(parkedSlot_, nullptr));
}

// --- FlushBatch ---

namespace {
thread_local FlushBatch* currentBatch = nullptr;
// The room of this thread's last batch list, for its next batch (up to
// kSpareListPlaces places): a round of the I/O loop allocates none.
thread_local std::vector<std::shared_ptr<Connection>> spareList;
constexpr size_t kSpareListPlaces = 1024;
}  // namespace

// Batches can nest on one thread: the inner one takes over until it ends, then the destructor puts
// the outer one back.
FlushBatch::FlushBatch() : previous_(currentBatch) { currentBatch = this; }

FlushBatch::~FlushBatch() {
  flushAll();
  currentBatch = previous_;
}

FlushBatch* FlushBatch::current() { return currentBatch; }

void FlushBatch::add(std::shared_ptr<Connection> connection) {
  if (pending_.capacity() == 0) pending_.swap(spareList);
  pending_.push_back(std::move(connection));
}

void FlushBatch::flushAll() {
  // Flushing may not add to this batch (frames queued meanwhile by this
  // thread are written directly), so take the list first.
  std::vector<std::shared_ptr<Connection>> pending;
  pending.swap(pending_);
  FlushBatch* saved = currentBatch;
  currentBatch = nullptr;
  for (auto& c : pending) c->flush();
  currentBatch = saved;
  pending.clear();
  if (pending.capacity() <= kSpareListPlaces && pending.capacity() > spareList.capacity()) spareList.swap(pending);
}

}  // namespace parlo::net
