#pragma once
// Work that other threads hand to the I/O pool: any thread posts a task and
// the queue's event descriptor, which the pool waits on with its sockets,
// becomes readable; the one I/O thread that takes the event runs every task
// queued so far, in the order posted, inside its turn, so that what the
// tasks send leaves with the turn's other writes. Thread safe.
#include <functional>
#include <vector>

#include "core/ThreadAnnotations.h"

namespace parlo::net {

class PostedWork {
 public:
  using Task = std::function<void()>;

  PostedWork();
  ~PostedWork();
  PostedWork(const PostedWork&) = delete;
  PostedWork& operator=(const PostedWork&) = delete;

  // Readable while tasks wait. Constant.
  int fd() const { return fd_; }
  // Any thread: queues the task; the first since the last take() signals.
  void post(Task task) EXCLUDES(mutex_);
  // The I/O thread that took the event: clears the signal, then takes the
  // tasks, so that a task posted meanwhile signals again.
  std::vector<Task> take() EXCLUDES(mutex_);

 private:
  const int fd_;
  Mutex mutex_;
  std::vector<Task> tasks_ GUARDED_BY(mutex_);
};

}  // namespace parlo::net
