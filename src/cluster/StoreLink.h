#pragma once
// The node's command link to the shared store: one connection, kept up by a
// thread of its own (StoreChannel), through which commands are sent in the
// order they were queued; each caller gets its reply through a callback.
//
// Outages: a command queued while the store is out of reach waits for the
// reconnection up to its deadline, then is answered LinkDown; a command in
// flight when the connection breaks is answered LinkDown at once (it may or
// may not have run: nothing is sent twice). Each outage is one error line,
// "Cluster: store {address} unreachable: {why}", and its end one server
// line, "Cluster: store {address} reachable again after {n} s".
// An idle link is checked with a PING every second, which also measures
// the round trip.
//
// Threads: command() from any thread (a callback may queue more); callbacks
// run on the link's thread (callers post back to their own as they need),
// except that a command queued after close() is answered at once on the
// caller's thread. A callback must not wait for another thread's work.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "cluster/StoreChannel.h"
#include "core/ClusterSettings.h"
#include "core/ThreadAnnotations.h"
#include "log/LogChannels.h"

namespace parlo::cluster {

using ReplyCallback = std::function<void(const StoreReply&)>;

class StoreLink final : public StoreChannel {
 public:
  // `status` is updated by the link (reachable, round trip, reconnects).
  StoreLink(StoreChannelOptions options, log::LogChannels& log, ClusterStatus& status);
  ~StoreLink() override;

  // Queues `args` (a command and its arguments); `done` (may be empty) gets
  // the reply, or LinkDown when the store could not be reached within
  // `deadline` (default: the answer time-out) of now. Any thread.
  void command(std::vector<std::string> args, ReplyCallback done = {});
  void command(std::vector<std::string> args, ReplyCallback done, std::chrono::milliseconds deadline);

  // PUBLISH of a bus message (ClusterBus.h) whose reply nobody needs.
  // Publishes queued one after another for one channel, with nothing
  // between them, leave as one batch (appendToBusBatch): the store handles
  // one message, and each subscriber reads one, for all of them. Any thread.
  void publish(std::string channel, std::string payload);

  // The connection is up. Any thread.
  bool reachable() const { return status_.reachable.load(); }

 private:
  struct Queued {
    std::vector<std::string> args;
    ReplyCallback done;
    StoreClock::time_point deadline;
    bool batchable = false;  // a publish(): {PUBLISH, channel, payload}
  };
  struct InFlight {
    ReplyCallback done;
    StoreClock::time_point sent;
    bool ping = false;
  };

  void connected(StoreConnection& connection, StoreClock::time_point now) override;
  void prepare(StoreConnection& connection, StoreClock::time_point now) override;
  void replied(StoreReply reply, StoreClock::time_point now) override;
  std::string overdue(StoreClock::time_point now) override;
  void lost(const std::string& why, StoreClock::time_point now) override;
  void tick(StoreClock::time_point now) override;
  bool idle() override;
  void finished() override;

  void enqueue(Queued queued);
  // Joins the run of batchable publishes for one channel that starts at
  // `from` into batch[from]; returns where the run ends.
  static size_t joinPublishes(std::deque<Queued>& batch, size_t from);
  // Answers each of `callbacks` with `reply`, outside any lock.
  static void answerAll(std::vector<ReplyCallback>& callbacks, const StoreReply& reply);

  log::LogChannels& log_;
  ClusterStatus& status_;  // self-synchronised
  const std::string addressText_;

  Mutex mutex_;
  std::deque<Queued> queue_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;

  // The link's thread only.
  std::deque<InFlight> inFlight_;
  StoreClock::time_point lastPing_{};
  bool everConnected_ = false;
  bool outage_ = false;  // an outage was reported and has not ended
  StoreClock::time_point outageSince_{};
};

}  // namespace parlo::cluster
