/*
 * Keeps the names wanted apart from the names already sent on the present connection, and sends
 * the difference each time prepare() runs. subscribe() and its siblings only edit the wanted set
 * and wake the thread; connected() forgets what was sent, so the next prepare() subscribes to
 * everything again. Confirmations are counted down in replied(), and the ready callback follows
 * when none is due.
 */
#include "cluster/StoreSubscriber.h"

#include <vector>

namespace parlo::cluster {

StoreSubscriber::StoreSubscriber(StoreChannelOptions options, MessageHandler onMessage, ReadyHandler onReady)
    : StoreChannel(std::move(options)), onMessage_(std::move(onMessage)), onReady_(std::move(onReady)) {}

StoreSubscriber::~StoreSubscriber() { join(); }

void StoreSubscriber::change(Wanted StoreSubscriber::*which, const std::string& name, bool on) {
  {
    LockGuard lock(mutex_);
    Wanted& w = this->*which;
    if (on)
      w.wanted.insert(name);
    else
      w.wanted.erase(name);
  }
  wake();
}

void StoreSubscriber::connected(StoreConnection&, StoreClock::time_point now) {
  LockGuard lock(mutex_);
  // A new connection has no subscriptions, whatever the old one had; `wanted` stays as it is.
  channels_.sent.clear();
  patterns_.sent.clear();
  confirmationsDue_ = 0;
  readyPending_ = true;
  pingInFlight_ = false;
  pingSent_ = now;
}

void StoreSubscriber::prepare(StoreConnection& connection, StoreClock::time_point now) {
  {
    LockGuard lock(mutex_);
    auto sync = [&](Wanted& w, const char* on, const char* off) {
      // The command word comes first, so a size of 1 means there is nothing to send. SUBSCRIBE
      // with two names has size 3 and adds two confirmations.
      std::vector<std::string> add{on}, remove{off};
      for (const std::string& n : w.wanted)
        if (!w.sent.count(n)) add.push_back(n);
      for (const std::string& n : w.sent)
        if (!w.wanted.count(n)) remove.push_back(n);
      // Each name is confirmed by a reply of its own.
      if (add.size() > 1) connection.append(add), confirmationsDue_ += add.size() - 1;
      if (remove.size() > 1) connection.append(remove), confirmationsDue_ += remove.size() - 1;
      w.sent = w.wanted;
    };
    sync(channels_, "SUBSCRIBE", "UNSUBSCRIBE");
    sync(patterns_, "PSUBSCRIBE", "PUNSUBSCRIBE");
  }
  if (!pingInFlight_ && now - pingSent_ >= options().pingInterval) {
    connection.append({"PING"});
    pingInFlight_ = true;
    pingSent_ = now;
  }
  // With nothing wanted no confirmation will ever arrive, so ready has to be said here. The mutex
  // is already released, which lets the callback subscribe.
  if (readyPending_ && confirmationsDue_ == 0) {
    readyPending_ = false;
    if (onReady_) onReady_();
  }
}

void StoreSubscriber::replied(StoreReply reply, StoreClock::time_point) {
  std::string kind = reply.elementText(0);
  if (kind == "message") {
    onMessage_(reply.elementText(1), "", reply.elementText(2));
  } else if (kind == "pmessage") {
    // A pmessage carries the pattern before the channel, so the elements are swapped into the
    // handler's order.
    onMessage_(reply.elementText(2), reply.elementText(1), reply.elementText(3));
  } else if (kind == "pong" || reply.type == StoreReply::Type::Status) {
    // A PING is answered with a "pong" array while subscribed and with a plain status otherwise;
    // both count.
    pingInFlight_ = false;
  } else if (kind == "subscribe" || kind == "unsubscribe" || kind == "psubscribe" || kind == "punsubscribe") {
    if (confirmationsDue_ > 0) --confirmationsDue_;
    if (readyPending_ && confirmationsDue_ == 0) {
      readyPending_ = false;
      if (onReady_) onReady_();
    }
  }
}

std::string StoreSubscriber::overdue(StoreClock::time_point now) {
  if (pingInFlight_ && now - pingSent_ >= options().answerTimeout) return "no answer to PING";
  return "";
}

void StoreSubscriber::lost(const std::string&, StoreClock::time_point) {
  // The command link reports the outage; a new connection subscribes anew.
}

}  // namespace parlo::cluster
