#include "net/Connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "net/SendFlusher.h"

namespace parlo::net {

namespace {
constexpr int kMaxIovecs = 64;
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
  if (queueLimitBytes_ > 0 && queuedBytes_ + frame->size() > queueLimitBytes_) {
    shutdownLocked();
    return QueueResult::Overflow;
  }
  queuedBytes_ += frame->size();
  queue_.push_back(std::move(frame));
  if (waitingWritable_) return QueueResult::Queued;  // the flusher will write it
  if (batch) {
    // The first frame of this batch schedules the write; later ones join it.
    if (queue_.size() == 1) batch->add(shared_from_this());
  } else {
    writeQueuedLocked();
  }
  return QueueResult::Queued;
}

void Connection::flush() {
  LockGuard lock(outMutex_);
  if (!waitingWritable_) writeQueuedLocked();
}

void Connection::closeAfterFlush(std::chrono::milliseconds drainTime) {
  LockGuard lock(outMutex_);
  if (shut_) return;
  closeRequested_ = true;
  if (!waitingWritable_) writeQueuedLocked();
  if (!shut_) flusher_.watchDrain(shared_from_this(), std::chrono::steady_clock::now() + drainTime);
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
  shutdownLocked();
}

void Connection::writeQueuedLocked() {
  while (!queue_.empty() && !shut_) {
    iovec iov[kMaxIovecs];
    int count = 0;
    size_t offset = headOffset_;
    for (auto it = queue_.begin(); it != queue_.end() && count < kMaxIovecs; ++it, ++count) {
      iov[count].iov_base = const_cast<char*>((*it)->data()) + offset;
      iov[count].iov_len = (*it)->size() - offset;
      offset = 0;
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
    while (written > 0) {
      size_t left = queue_.front()->size() - headOffset_;
      if (written >= left) {
        written -= left;
        headOffset_ = 0;
        queue_.pop_front();
      } else {
        headOffset_ += written;
        written = 0;
      }
    }
  }
  if (queue_.empty() && closeRequested_) shutdownLocked();
}

void Connection::shutdownLocked() {
  if (shut_) return;
  shut_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  queue_.clear();
  queuedBytes_ = 0;
  headOffset_ = 0;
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
