#pragma once
// One connection to the shared store, driven without blocking: hiredis'
// non-blocking context with our own poll() beside a wake-up descriptor, so
// that the thread that owns it can always be woken (a stop never waits for a
// connect or an answer).
//
// Threads: one thread (a StoreChannel's) uses it from creation to end.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cluster/StoreReply.h"
#include "core/ClusterSettings.h"

struct redisContext;

namespace parlo::cluster {

using StoreClock = std::chrono::steady_clock;

class StoreConnection {
 public:
  StoreConnection() = default;
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // What a wait ended with.
  enum class Io { Ready, Woken, Broken };

  // Connects, authenticates when `password` is set, and sends a PING (a
  // store that wants a password says so there). False with the reason in
  // `error` on failure, at `deadline`, or when `wakeFd` is signalled and
  // `abandon()` then holds (other wake-ups are drained and the wait goes on).
  bool open(const StoreAddress& address, const std::string& password, StoreClock::time_point deadline, int wakeFd,
            const std::function<bool()>& abandon, std::string& error);
  // Queues a command for the next write.
  void append(const std::vector<std::string>& args);
  // Waits up to `wait` for the connection (readable, or writable while
  // output is pending) or `wakeFd`, then writes what it can and reads what
  // has arrived. Broken (with `error`) when the connection is gone.
  Io serve(std::chrono::milliseconds wait, int wakeFd, std::string& error);
  // The next whole reply read so far. Sets `error` when the stream cannot
  // be parsed (the connection is then unusable).
  std::optional<StoreReply> nextReply(std::string& error);

 private:
  // Waits for the round trip of the commands appended so far, up to
  // `deadline`: the last reply, or none with `error`.
  std::optional<StoreReply> roundTrip(StoreClock::time_point deadline, int wakeFd, const std::function<bool()>& abandon,
                                      size_t replies, std::string& error);
  bool outputPending() const;

  redisContext* context_ = nullptr;
};

// Signals and drains the wake-up descriptors (eventfd) of the channels.
int makeWakeFd();
void signalWakeFd(int fd);
void drainWakeFd(int fd);

}  // namespace parlo::cluster
