#pragma once
// A connection to the shared store kept up by a thread of its own: it
// connects (with a time-out), authenticates, and after a failure tries again
// with a growing pause (back-off), until it is closed. What travels over the
// connection is the business of the subclass (commands: StoreLink;
// publish/subscribe: StoreSubscriber), through the hooks below, all called
// on the channel's thread.
//
// Threads: construct, start and close from any one thread; the hooks run on
// the channel's thread; wake() from any thread.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "cluster/StoreConnection.h"
#include "core/ClusterSettings.h"

namespace parlo::cluster {

struct StoreChannelOptions {
  StoreAddress address;
  std::string password;
  std::chrono::milliseconds connectTimeout{2000};
  // An answer overdue by this long means the connection is gone.
  std::chrono::milliseconds answerTimeout{2000};
  std::chrono::milliseconds backoffMin{100};
  std::chrono::milliseconds backoffMax{2000};
  // How often an idle connection is checked with a PING.
  std::chrono::milliseconds pingInterval{1000};
};

class StoreChannel {
 public:
  StoreChannel(const StoreChannel&) = delete;
  StoreChannel& operator=(const StoreChannel&) = delete;

  // Starts the thread. Once.
  void start();
  // Asks the thread to end once the subclass is idle() or `grace` has passed,
  // whichever comes first; returns at once.
  void close(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
  // Closes (if not yet) and waits for the thread, which ends within the
  // grace given to close(): every wait of the thread is woken by a close.
  void join();

  const StoreChannelOptions& options() const { return options_; }

 protected:
  explicit StoreChannel(StoreChannelOptions options);
  // Subclasses call join() in their destructor, before their members go.
  virtual ~StoreChannel();

  // Wakes the thread (new work queued). Any thread.
  void wake();
  bool closing() const { return closing_.load(); }

  // The connection is made (and authenticated).
  virtual void connected(StoreConnection& connection, StoreClock::time_point now) = 0;
  // Before each wait: queue what is to be sent.
  virtual void prepare(StoreConnection& connection, StoreClock::time_point now) = 0;
  virtual void replied(StoreReply reply, StoreClock::time_point now) = 0;
  // Non-empty when an answer is overdue: the connection is then dropped.
  virtual std::string overdue(StoreClock::time_point now) = 0;
  // The connection broke, or could not be made.
  virtual void lost(const std::string& why, StoreClock::time_point now) = 0;
  // Every turn, up or down (expiries).
  virtual void tick(StoreClock::time_point now) = 0;
  // Nothing is queued or in flight: a close need not wait.
  virtual bool idle() = 0;
  // The thread ends: answer whatever is left.
  virtual void finished() = 0;

 private:
  void run();
  bool done(StoreClock::time_point now);
  // Waits `pause` (shortened by a close), ticking meanwhile.
  void pauseFor(std::chrono::milliseconds pause);
  void serveConnection(StoreConnection& connection);

  const StoreChannelOptions options_;
  const int wakeFd_;
  std::atomic<bool> closing_{false};
  std::atomic<StoreClock::time_point> closeBy_{StoreClock::time_point::max()};
  std::thread thread_;  // started and joined by the owner's thread
  bool ran_ = false;    // the owner's thread only: finished() was or will be called
};

}  // namespace parlo::cluster
