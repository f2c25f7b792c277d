#pragma once
// The node's publish/subscribe connection to the shared store, apart from
// the command link (a subscribed connection takes no other commands). It
// subscribes to channels (SUBSCRIBE) and patterns (PSUBSCRIBE) and hands each
// message to a callback; after a reconnection it subscribes again to
// everything, then says so through `ready`. Messages published while it was
// disconnected are lost (the store keeps none). Its outages are not logged:
// the command link, which goes to the same store, reports them.
//
// Threads: subscribe/unsubscribe from any thread; the callbacks run on the
// subscriber's thread.
#include <functional>
#include <set>
#include <string>

#include "cluster/StoreChannel.h"
#include "core/ThreadAnnotations.h"

namespace parlo::cluster {

class StoreSubscriber final : public StoreChannel {
 public:
  // `pattern` is empty for a message of a plain subscription.
  using MessageHandler = std::function<void(const std::string& channel, const std::string& pattern, const std::string& payload)>;
  // Every subscription of a connection is confirmed (after each connection).
  using ReadyHandler = std::function<void()>;

  StoreSubscriber(StoreChannelOptions options, MessageHandler onMessage, ReadyHandler onReady = {});
  ~StoreSubscriber() override;

  void subscribe(const std::string& channel) { change(&StoreSubscriber::channels_, channel, true); }
  void unsubscribe(const std::string& channel) { change(&StoreSubscriber::channels_, channel, false); }
  void psubscribe(const std::string& pattern) { change(&StoreSubscriber::patterns_, pattern, true); }
  void punsubscribe(const std::string& pattern) { change(&StoreSubscriber::patterns_, pattern, false); }

 private:
  // What is wanted, and what the connection has been told.
  struct Wanted {
    std::set<std::string> wanted;
    std::set<std::string> sent;
  };

  void change(Wanted StoreSubscriber::*which, const std::string& name, bool on);
  void connected(StoreConnection& connection, StoreClock::time_point now) override;
  void prepare(StoreConnection& connection, StoreClock::time_point now) override;
  void replied(StoreReply reply, StoreClock::time_point now) override;
  std::string overdue(StoreClock::time_point now) override;
  void lost(const std::string& why, StoreClock::time_point now) override;
  void tick(StoreClock::time_point) override {}
  bool idle() override { return true; }
  void finished() override {}

  const MessageHandler onMessage_;
  const ReadyHandler onReady_;

  Mutex mutex_;
  Wanted channels_ GUARDED_BY(mutex_);
  Wanted patterns_ GUARDED_BY(mutex_);

  // The subscriber's thread only.
  size_t confirmationsDue_ = 0;  // (un)subscribe confirmations not yet read
  bool readyPending_ = false;    // `ready` is said once the confirmations are in
  StoreClock::time_point pingSent_{};
  bool pingInFlight_ = false;
};

}  // namespace parlo::cluster
