/*
 * Runs one thread that serves both epoll events and drain deadlines. armWritable parks a shared
 * pointer in armed_ and arms the socket for one event; the thread moves the pointer out and calls
 * onWritable without holding mutex_. watchDrain stores a deadline that the same loop checks on
 * each pass.
 */
#include "net/SendFlusher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "net/Connection.h"

namespace parlo::net {

SendFlusher::SendFlusher() {
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  // Null marks the wake descriptor; the sockets' events carry a Connection address.
  ev.data.ptr = nullptr;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  // Started last, because run uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

SendFlusher::~SendFlusher() {
  stop_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  // Joined before the closes, so the loop can't wait on a closed descriptor.
  thread_.join();
  close(wakeFd_);
  close(epollFd_);
}

void SendFlusher::armWritable(const std::shared_ptr<Connection>& connection) {
  {
    LockGuard lock(mutex_);
    // Stored before epoll is armed: the event may fire at once, and run skips an event whose
    // connection isn't in armed_.
    armed_[connection.get()] = connection;
  }
  epoll_event ev{};
  ev.events = EPOLLOUT | EPOLLONESHOT;
  ev.data.ptr = connection.get();
  // A spent one-shot event leaves the descriptor registered but disabled, and MOD arms it again.
  // For a descriptor not yet registered MOD fails, and ADD registers it.
  if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, connection->fd(), &ev) != 0)
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, connection->fd(), &ev);
}

void SendFlusher::watchDrain(const std::shared_ptr<Connection>& connection,
                             std::chrono::steady_clock::time_point deadline) {
  LockGuard lock(mutex_);
  draining_[connection.get()] = {connection, deadline};
}

void SendFlusher::run() {
  std::vector<epoll_event> events(256);
  while (!stop_) {
    // The 50 ms timeout brings the loop round without events, so deadlines are still checked on
    // idle sockets.
    int n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), 50);
    for (int i = 0; i < n; ++i) {
      auto* raw = static_cast<Connection*>(events[i].data.ptr);
      if (!raw) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = read(wakeFd_, &v, sizeof v);
        continue;
      }
      std::shared_ptr<Connection> conn;
      {
        LockGuard lock(mutex_);
        // The address from the event serves only as a lookup key; the connection is reached
        // through the shared pointer, which keeps it alive during onWritable.
        auto it = armed_.find(raw);
        if (it == armed_.end()) continue;
        conn = std::move(it->second);
        armed_.erase(it);
      }
      conn->onWritable();
    }
    // Drains whose time is up are cut; finished ones are let go. The map is
    // taken out first: a connection's own lock is never taken under mutex_.
    decltype(draining_) draining;
    {
      LockGuard lock(mutex_);
      draining.swap(draining_);
    }
    std::vector<std::shared_ptr<Connection>> expired;
    auto now = std::chrono::steady_clock::now();
    for (auto it = draining.begin(); it != draining.end();) {
      if (it->second.second <= now) {
        expired.push_back(std::move(it->second.first));
        it = draining.erase(it);
      } else if (it->second.first->isShut()) {
        it = draining.erase(it);
      } else {
        ++it;
      }
    }
    if (!draining.empty()) {
      LockGuard lock(mutex_);
      draining_.merge(draining);  // entries added meanwhile stay as they are
    }
    for (auto& c : expired) c->onDrainTimeout();
  }
}

}  // namespace parlo::net
