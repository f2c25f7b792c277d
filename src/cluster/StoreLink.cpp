/*
 * Queues commands from other threads and sends them to the store in order on the channel's thread,
 * handing each reply to the callback of the command it answers. `enqueue` fills `queue_` under the
 * mutex; each turn `prepare` takes the whole queue, appends it to the connection and records an
 * entry in `inFlight_`, which `replied` consumes from the front. `inFlight_` needs no lock because
 * only the channel's hooks touch it. When the connection breaks, commands in flight are answered
 * with a link-down reply, while queued ones wait for the next connection or their deadline.
 */
#include "cluster/StoreLink.h"

#include "cluster/ClusterBus.h"

namespace parlo::cluster {

// The parameter hides the `options()` accessor and has been moved from by then, so the address is
// read through the qualified base accessor.
StoreLink::StoreLink(StoreChannelOptions options, log::LogChannels& log, ClusterStatus& status)
    : StoreChannel(std::move(options)), log_(log), status_(status), addressText_(StoreChannel::options().address.text()) {}

// The thread calls this class's overrides, so it must end before the members they use are
// destroyed.
StoreLink::~StoreLink() { join(); }

void StoreLink::command(std::vector<std::string> args, ReplyCallback done) {
  command(std::move(args), std::move(done), options().answerTimeout);
}

// `deadline` bounds only the time spent queued during an outage; once sent, a command is subject
// to `answerTimeout`.
void StoreLink::command(std::vector<std::string> args, ReplyCallback done, std::chrono::milliseconds deadline) {
  enqueue(Queued{std::move(args), std::move(done), StoreClock::now() + deadline});
}

void StoreLink::publish(std::string channel, std::string payload) {
  enqueue(Queued{{"PUBLISH", std::move(channel), std::move(payload)}, {},
                 StoreClock::now() + options().answerTimeout, true});
}

void StoreLink::enqueue(Queued queued) {
  bool first = false;
  {
    LockGuard lock(mutex_);
    if (!closed_) {
      // The thread takes the whole queue each turn: only the first command
      // since then needs to wake it.
      first = queue_.empty();
      queue_.push_back(std::move(queued));
      // A moved-from function may still test non-empty; clearing it makes the test below true only
      // for a refused command, whose callback then runs on the caller's thread, outside the lock.
      queued.done = nullptr;
    }
  }
  if (queued.done) {
    queued.done(StoreReply::linkDown("the store link is closed"));
    return;
  }
  if (first) wake();
}

// Merges a run of neighbouring publishes to one channel into its first entry and returns the index
// after the run. With a1, a2, b1 queued, index 0 gives 2 and one payload holding a1 and a2. Any
// other command ends the run, which keeps the order.
size_t StoreLink::joinPublishes(std::deque<Queued>& batch, size_t from) {
  Queued& head = batch[from];
  size_t end = from + 1;
  if (!head.batchable) return end;
  while (end < batch.size() && batch[end].batchable && batch[end].args[1] == head.args[1]) ++end;
  if (end - from == 1) return end;
  std::string joined;
  for (size_t i = from; i < end; ++i) appendToBusBatch(joined, batch[i].args[2]);
  head.args[2] = std::move(joined);
  return end;
}

void StoreLink::answerAll(std::vector<ReplyCallback>& callbacks, const StoreReply& reply) {
  for (ReplyCallback& c : callbacks) {
    if (!c) continue;
    try {
      c(reply);
    } catch (...) {
      // A caller's failure is its own; the link goes on.
    }
  }
  callbacks.clear();
}

void StoreLink::connected(StoreConnection&, StoreClock::time_point now) {
  if (everConnected_) status_.reconnects.fetch_add(1);
  everConnected_ = true;
  status_.reachable = true;
  lastPing_ = now;
  if (outage_) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - outageSince_).count();
    log_.logServer("Cluster: store " + addressText_ + " reachable again after " + std::to_string(seconds) + " s");
    outage_ = false;
  }
}

void StoreLink::prepare(StoreConnection& connection, StoreClock::time_point now) {
  std::deque<Queued> batch;
  {
    LockGuard lock(mutex_);
    batch.swap(queue_);
  }
  for (size_t i = 0; i < batch.size();) {
    Queued& q = batch[i];
    i = joinPublishes(batch, i);
    connection.append(q.args);
    // One entry per appended command, in the same order: replies carry no identifier and are
    // matched by position alone.
    inFlight_.push_back(InFlight{std::move(q.done), now});
  }
  if (inFlight_.empty() && now - lastPing_ >= options().pingInterval) {
    connection.append({"PING"});
    inFlight_.push_back(InFlight{{}, now, true});
    lastPing_ = now;
  }
}

void StoreLink::replied(StoreReply reply, StoreClock::time_point now) {
  if (inFlight_.empty()) return;  // nothing asked for it (cannot happen on a sane stream)
  InFlight f = std::move(inFlight_.front());
  inFlight_.pop_front();
  if (f.ping) {
    status_.roundTripMicros = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - f.sent).count());
    return;
  }
  std::vector<ReplyCallback> one{std::move(f.done)};
  answerAll(one, reply);
}

std::string StoreLink::overdue(StoreClock::time_point now) {
  if (inFlight_.empty() || now - inFlight_.front().sent < options().answerTimeout) return "";
  return "no answer within " + std::to_string(options().answerTimeout.count()) + " ms";
}

void StoreLink::lost(const std::string& why, StoreClock::time_point now) {
  status_.reachable = false;
  if (!outage_) {
    outage_ = true;
    outageSince_ = now;
    log_.logError("Cluster: store " + addressText_ + " unreachable: " + why);
  }
  std::vector<ReplyCallback> callbacks;
  for (InFlight& f : inFlight_) callbacks.push_back(std::move(f.done));
  // Must be empty before the next connection, or its first replies would go to these old
  // callbacks.
  inFlight_.clear();
  answerAll(callbacks, StoreReply::linkDown("the connection to the store broke: " + why));
}

void StoreLink::tick(StoreClock::time_point now) {
  // While connected, `prepare` empties the queue every turn, so deadlines matter only during an
  // outage.
  if (status_.reachable) return;
  std::vector<ReplyCallback> expired;
  {
    LockGuard lock(mutex_);
    while (!queue_.empty() && queue_.front().deadline <= now) {
      expired.push_back(std::move(queue_.front().done));
      queue_.pop_front();
    }
  }
  answerAll(expired, StoreReply::linkDown("the store was out of reach until the command's deadline"));
}

bool StoreLink::idle() {
  LockGuard lock(mutex_);
  // A PING alone in flight is no work of anybody's.
  bool onlyPings = true;
  for (const InFlight& f : inFlight_) onlyPings = onlyPings && f.ping;
  return queue_.empty() && onlyPings;
}

void StoreLink::finished() {
  status_.reachable = false;
  std::vector<ReplyCallback> callbacks;
  for (InFlight& f : inFlight_) callbacks.push_back(std::move(f.done));
  inFlight_.clear();
  {
    LockGuard lock(mutex_);
    // Set under the lock that empties the queue: a concurrent `enqueue` is either answered here or
    // sees the link closed, so no callback is stranded.
    closed_ = true;
    for (Queued& q : queue_) callbacks.push_back(std::move(q.done));
    queue_.clear();
  }
  answerAll(callbacks, StoreReply::linkDown("the store link is closed"));
}

}  // namespace parlo::cluster
