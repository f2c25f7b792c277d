#pragma once
// A queue that other threads fill for the I/O pool: any thread pushes an
// item, and the queue's event descriptor, which the pool waits on with its
// sockets, becomes readable; the I/O thread that takes the event takes every
// item queued so far, in the order pushed. Thread safe.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/ThreadAnnotations.h"

namespace parlo::net {

template <class Item>
class SignalledQueue {
 public:
  SignalledQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~SignalledQueue() {
    if (fd_ >= 0) ::close(fd_);
  }
  SignalledQueue(const SignalledQueue&) = delete;
  SignalledQueue& operator=(const SignalledQueue&) = delete;

  // Readable while items wait. Constant.
  int fd() const { return fd_; }

  // Any thread: queues the item (dropped once closed); the first since the
  // last take() signals.
  void push(Item item) EXCLUDES(mutex_) {
    {
      LockGuard lock(mutex_);
      if (closed_) return;
      const bool first = items_.empty();
      items_.push_back(std::move(item));
      if (!first) return;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }

  // The I/O thread that took the event: clears the signal, then takes the
  // items, so that one pushed meanwhile signals again.
  std::vector<Item> take() EXCLUDES(mutex_) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
    std::vector<Item> items;
    LockGuard lock(mutex_);
    items.swap(items_);
    return items;
  }

  // The pool has stopped: what waits and what comes later is dropped.
  void close() EXCLUDES(mutex_) {
    LockGuard lock(mutex_);
    closed_ = true;
    items_.clear();
  }

 private:
  const int fd_;
  Mutex mutex_;
  std::vector<Item> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace parlo::net
