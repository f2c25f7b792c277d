/*
 * Pairs a locked vector of slots with an eventfd: wake stores a slot and raises the descriptor,
 * take lowers it and empties the vector.
 */
#include "net/ResumeQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace parlo::net {

ResumeQueue::ResumeQueue() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ResumeQueue::~ResumeQueue() {
  if (fd_ >= 0) ::close(fd_);
}

void ResumeQueue::wake(void* slot) {
  LockGuard lock(mutex_);
  if (closed_) return;
  slots_.push_back(slot);
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

std::vector<void*> ResumeQueue::take() {
  uint64_t count = 0;
  // One read zeroes the counter, however many wakes added to it. A wake landing before the swap
  // costs at most an empty take later.
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
  std::vector<void*> slots;
  LockGuard lock(mutex_);
  slots.swap(slots_);
  return slots;
}

void ResumeQueue::close() {
  LockGuard lock(mutex_);
  closed_ = true;
  slots_.clear();
}

}  // namespace parlo::net
