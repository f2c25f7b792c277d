#include "net/Connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "net/SendFlusher.h"
#include "net/WebSocketFrames.h"

namespace parlo::net {

namespace {
constexpr int kMaxIovecs = 64;
// Places of the queue an idle connection keeps (an empty queue holds no memory
// until its first frame).
constexpr size_t kKeptPlaces = 4;
// At most this many places are reserved for a burst at once (more grow).
constexpr size_t kMostReservedPlaces = 256;
}

Connection::Connection(int fd, SendFlusher& flusher, size_t queueLimitBytes)
    : fd_(fd), flusher_(flusher), queueLimitBytes_(queueLimitBytes) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

Connection::QueueResult Connection::enqueue(Frame frame) {
  FlushBatch* batch = FlushBatch::current();
  LockGuard lock(outMutex_);
  if (shut_ || closeRequested_) return QueueResult::Closed;
  Piece piece;
  piece.shared = std::move(frame);
  piece.message = true;
  if (framing_ == Framing::WebSocket)
    piece.headerSize = static_cast<uint8_t>(ws::encodeHeader(piece.header.data(), ws::kBinary, piece.shared->size()));
  return pushLocked(std::move(piece), batch);
}

Connection::QueueResult Connection::enqueueControl(std::string bytes) {
  FlushBatch* batch = FlushBatch::current();
  LockGuard lock(outMutex_);
  if (shut_ || closeRequested_) return QueueResult::Closed;
  Piece piece;
  piece.owned = std::move(bytes);
  return pushLocked(std::move(piece), batch);
}

Connection::QueueResult Connection::pushLocked(Piece piece, FlushBatch* batch) {
  if (queueLimitBytes_ > 0 && queuedBytes_ + piece.size() > queueLimitBytes_) {
    shutdownLocked();
    return QueueResult::Overflow;
  }
  bool wasEmpty = emptyLocked();
  queuedBytes_ += piece.size();
  if (queue_.capacity() == 0) queue_.reserve(std::clamp(lastBurst_, kKeptPlaces, kMostReservedPlaces));
  queue_.push_back(std::move(piece));
  return wasEmpty ? afterQueuedLocked(batch) : QueueResult::Queued;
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

void Connection::popFrontLocked() {
  headOffset_ = 0;
  queue_[head_] = Piece{};
  if (++head_ == queue_.size()) {
    clearQueueLocked();
  } else if (head_ >= 64 && head_ * 2 >= queue_.size()) {
    // A long backlog: drop the pieces already written from the front.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void Connection::clearQueueLocked() {
  // A few places are kept for the next frames; the room of a burst is given
  // back, and its size remembered for the next one.
  lastBurst_ = queue_.size();
  if (queue_.capacity() > kKeptPlaces)
    std::vector<Piece>().swap(queue_);
  else
    queue_.clear();
  head_ = 0;
  headOffset_ = 0;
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
  if (!waitingWritable_) writeQueuedLocked();
  if (closeRequested_) watchDrainLocked();
}

bool Connection::startWebSocket(std::string answer) {
  LockGuard lock(outMutex_);
  if (framing_ != Framing::Hold) return false;
  framing_ = Framing::WebSocket;
  if (shut_) return true;
  // Nothing was written while held, so every held frame is whole.
  for (size_t i = head_; i < queue_.size(); ++i) {
    Piece& p = queue_[i];
    if (!p.message) continue;
    p.headerSize = static_cast<uint8_t>(ws::encodeHeader(p.header.data(), ws::kBinary, p.body().size()));
    queuedBytes_ += p.headerSize;
  }
  queuedBytes_ += answer.size();
  Piece first;
  first.owned = std::move(answer);
  queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(head_), std::move(first));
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
  queuedBytes_ = answer.size();
  Piece refusal;
  refusal.owned = std::move(answer);
  queue_.push_back(std::move(refusal));
  requestCloseLocked(std::chrono::seconds(2));
}

void Connection::closeWebSocket(uint16_t code) {
  LockGuard lock(outMutex_);
  if (shut_) return;
  if (framing_ == Framing::WebSocket) queueCloseFrameLocked(code);
  requestCloseLocked(std::chrono::seconds(2));
}

void Connection::flush() {
  LockGuard lock(outMutex_);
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
  Piece piece;
  piece.owned = ws::encodeClose(code);
  queuedBytes_ += piece.size();
  queue_.push_back(std::move(piece));
}

void Connection::abort() {
  LockGuard lock(outMutex_);
  shutdownLocked();
}

void Connection::closeSocket() {
  LockGuard lock(outMutex_);
  shutdownLocked();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::closing() const {
  LockGuard lock(outMutex_);
  return closeRequested_ || shut_;
}

size_t Connection::queuedBytes() const {
  LockGuard lock(outMutex_);
  return queuedBytes_;
}

bool Connection::isShut() const {
  LockGuard lock(outMutex_);
  return shut_;
}

void Connection::onWritable() {
  LockGuard lock(outMutex_);
  waitingWritable_ = false;
  writeQueuedLocked();
}

void Connection::onDrainTimeout() {
  LockGuard lock(outMutex_);
  if (framing_ == Framing::Hold && rawFallback_ && !shut_) {
    // No first bytes in time: a client of the XML socket, as before.
    framing_ = Framing::Raw;
    if (!waitingWritable_) writeQueuedLocked();
    watchDrainLocked();
    return;
  }
  shutdownLocked();
}

void Connection::writeQueuedLocked() {
  if (framing_ == Framing::Hold) return;
  while (!emptyLocked() && !shut_) {
    iovec iov[kMaxIovecs];
    int count = 0;
    size_t skip = headOffset_;
    for (size_t i = head_; i < queue_.size() && count + 2 <= kMaxIovecs; ++i) {
      const Piece& piece = queue_[i];
      if (skip < piece.headerSize) {
        iov[count].iov_base = const_cast<char*>(piece.header.data()) + skip;
        iov[count].iov_len = piece.headerSize - skip;
        ++count;
        skip = 0;
      } else {
        skip -= piece.headerSize;
      }
      std::string_view body = piece.body();
      if (body.size() > skip) {
        iov[count].iov_base = const_cast<char*>(body.data()) + skip;
        iov[count].iov_len = body.size() - skip;
        ++count;
      }
      skip = 0;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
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
    size_t written = static_cast<size_t>(n);
    queuedBytes_ -= written;
    // Empty frames count as written too.
    while (!emptyLocked() && (written > 0 || frontLocked().size() == headOffset_)) {
      size_t left = frontLocked().size() - headOffset_;
      if (written >= left) {
        written -= left;
        popFrontLocked();
      } else {
        headOffset_ += written;
        written = 0;
      }
    }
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
  queuedBytes_ = 0;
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
  if (!readPaused_ || closeRequested_ || shut_) return false;
  parkedWaker_ = std::move(waker);
  parkedSlot_ = slot;
  return true;
}

void Connection::wakeParkedLocked() {
  if (!parkedWaker_) return;
  std::shared_ptr<ReadWaker> waker = std::move(parkedWaker_);
  parkedWaker_.reset();
  waker->wake(std::exchange(parkedSlot_, nullptr));
}

// --- FlushBatch ---

namespace {
thread_local FlushBatch* currentBatch = nullptr;
}

FlushBatch::FlushBatch() : previous_(currentBatch) { currentBatch = this; }

FlushBatch::~FlushBatch() {
  flushAll();
  currentBatch = previous_;
}

FlushBatch* FlushBatch::current() { return currentBatch; }

void FlushBatch::add(std::shared_ptr<Connection> connection) { pending_.push_back(std::move(connection)); }

void FlushBatch::flushAll() {
  // Flushing may not add to this batch (frames queued meanwhile by this
  // thread are written directly), so take the list first.
  std::vector<std::shared_ptr<Connection>> pending;
  pending.swap(pending_);
  FlushBatch* saved = currentBatch;
  currentBatch = nullptr;
  for (auto& c : pending) c->flush();
  currentBatch = saved;
}

}  // namespace parlo::net
