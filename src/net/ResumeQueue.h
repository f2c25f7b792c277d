#pragma once
// The I/O pool's queue of connections whose held reading may go on (see
// Connection::pauseReading): any thread adds a slot and signals the queue's
// event descriptor, which the pool waits on with its sockets; the I/O thread
// that takes the event takes the slots and serves them. Thread safe.
#include <vector>

#include "core/ThreadAnnotations.h"
#include "net/Connection.h"

namespace parlo::net {

class ResumeQueue : public ReadWaker {
 public:
  ResumeQueue();
  ~ResumeQueue() override;
  ResumeQueue(const ResumeQueue&) = delete;
  ResumeQueue& operator=(const ResumeQueue&) = delete;

  // Readable while slots wait. Constant.
  int fd() const { return fd_; }
  // Any thread: queues the slot and signals (dropped once closed).
  void wake(void* slot) override EXCLUDES(mutex_);
  // The I/O thread that took the event: clears the signal, then takes the
  // slots, so that a slot queued meanwhile signals again.
  std::vector<void*> take() EXCLUDES(mutex_);
  // The pool has stopped: later wakes are dropped (their slots stay as the
  // pool left them).
  void close() EXCLUDES(mutex_);

 private:
  const int fd_;
  Mutex mutex_;
  std::vector<void*> slots_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace parlo::net
