/*
 * Passes tasks between threads in a locked vector, with an eventfd counter to wake the taker.
 */
#include "net/PostedWork.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace parlo::net {

PostedWork::PostedWork() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PostedWork::~PostedWork() {
  if (fd_ >= 0) ::close(fd_);
}

void PostedWork::post(Task task) {
  bool first = false;
  {
    LockGuard lock(mutex_);
    first = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (!first) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

std::vector<PostedWork::Task> PostedWork::take() {
  uint64_t count = 0;
  // One read resets the counter to zero, however many posts added to it.
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
  std::vector<Task> tasks;
  LockGuard lock(mutex_);
  // Leaves tasks_ empty, so the next post() signals again.
  tasks.swap(tasks_);
  return tasks;
}

}  // namespace parlo::net
