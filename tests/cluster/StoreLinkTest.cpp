// The link to the shared store against a real redis-server: commands and
// their order, AUTH, the ride through an outage (one error line, the
// reconnection, callbacks still served), the subscriber's re-subscription,
// the script helper's NOSCRIPT fallback, and a close that never waits for an
// unreachable store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "cluster/ClusterBus.h"
#include "cluster/StoreLink.h"
#include "cluster/StoreScript.h"
#include "cluster/StoreSubscriber.h"
#include "support/RedisServer.h"
#include "support/ClusterTestSupport.h"

namespace parlo::test {
namespace {

using namespace std::chrono_literals;
using cluster::StoreReply;
using ::testing::HasSubstr;

// Drives the store link, the subscriber and the script helper against a redis-server that each
// case starts for itself, with timeouts short enough for a test. Commands go in through the link
// and come back in callbacks that may run on another thread, so what a callback records passes
// through a mutex, an atomic or a promise before the test reads it. The link's own account is read
// from the shared status and the recorded log. Outages are made by stopping the server, and the
// cases poll for the state they need.
cluster::StoreChannelOptions optionsFor(const RedisServer& redis, const std::string& password = "") {
  cluster::StoreChannelOptions o;
  o.address = *parseStoreAddress(redis.address());
  o.password = password;
  o.connectTimeout = 1000ms;
  o.answerTimeout = 1000ms;
  // A pause between reconnect attempts of at most 200 ms lets the 1500 ms sleep of the outage case
  // span several attempts, which is what makes its count of one log line mean something.
  o.backoffMax = 200ms;
  return o;
}

// A started link to a store, with the log and the status it reports to.
struct StartedLink {
  explicit StartedLink(const RedisServer& redis, const std::string& password = "")
      : link(optionsFor(redis, password), rec.log, status) {
    link.start();
  }
  RecordedLog rec;
  ClusterStatus status;
  // Declared last because it is built from rec.log and status and goes on writing to them: members
  // are destroyed in reverse order, so the link ends before the log and the status it reports to.
  cluster::StoreLink link;
};

TEST(StoreLinkTest, CommandsAreAnsweredInTheOrderTheyWereQueued) {
  REDIS_OR_SKIP();
  RedisServer redis;
  StartedLink store(redis);
  // Queued at once from two threads: each thread's commands keep their order.
  std::mutex mutex;
  std::vector<std::string> seen[2];
  std::atomic<int> answered{0};
  auto burst = [&](int who) {
    for (int i = 0; i < 200; ++i)
      store.link.command({"RPUSH", "list" + std::to_string(who), std::to_string(i)}, [&, who](const StoreReply& r) {
        std::lock_guard lock(mutex);
        // RPUSH answers with the list's new length, so reply number i of a thread must read i + 1.
        // An error reply stores its text instead, and the comparison below then prints what went
        // wrong.
        seen[who].push_back(r.ok() ? std::to_string(r.integer) : r.text);
        ++answered;
      });
  };
  std::thread a(burst, 0), b(burst, 1);
  a.join();
  b.join();
  // 200 replies for each of two threads make 400. The counter rises after the push, so once it
  // reads 400 both vectors are complete and are read without the mutex.
  ASSERT_TRUE(eventually([&] { return answered == 400; }));
  for (auto& s : seen) {
    ASSERT_EQ(s.size(), 200u);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], std::to_string(i + 1));
  }
  EXPECT_EQ(roundTrip(store.link, {"LINDEX", "list1", "199"}).text, "199");
  EXPECT_TRUE(roundTrip(store.link, {"NOSUCHCOMMAND"}).isError());
  EXPECT_TRUE(store.status.reachable);
  // Every second an idle link measures the round trip.
  EXPECT_TRUE(eventually([&] { return store.status.roundTripMicros > 0; }, 3s));
  EXPECT_THAT(store.rec.errors(), ::testing::IsEmpty());
}

TEST(StoreLinkTest, PasswordsAuthenticateAndNeverReachTheLog) {
  REDIS_OR_SKIP();
  const std::string secret = "Pa55-w0rd-of-the-store";
  RedisServer redis(secret);
  struct Case {
    std::string password;
    bool works;
    std::string why;  // in the outage line
  };
  const Case cases[] = {
      {secret, true, ""},
      {"wrong-Pa55", false, "WRONGPASS"},
      {"", false, "NOAUTH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("password '" + c.password + "'");
    StartedLink store(redis, c.password);
    StoreReply r = roundTrip(store.link, {"SET", "k", "v"}, 1500ms);
    EXPECT_EQ(r.ok(), c.works) << r.text;
    if (!c.works) {
      // A refused password counts as a store out of reach, so the SET is answered as link down and
      // not with the server's error.
      EXPECT_TRUE(r.linkWasDown());
      EXPECT_EQ(store.rec.count("Cluster: store " + redis.address() + " unreachable: the store refused the connection: " + c.why), 1u);
    }
    store.link.join();
    for (auto& line : store.rec.errors()) EXPECT_THAT(line, ::testing::Not(HasSubstr(secret)));
    for (auto& line : store.rec.serverLines()) EXPECT_THAT(line, ::testing::Not(HasSubstr(secret)));
  }
}

TEST(StoreLinkTest, AnOutageIsOneLineAndTheLinkServesAgainAfterIt) {
  REDIS_OR_SKIP();
  RedisServer redis;
  StartedLink store(redis);
  ASSERT_TRUE(roundTrip(store.link, {"SET", "a", "1"}).ok());

  redis.stop();
  ASSERT_TRUE(eventually([&] { return !store.status.reachable; }));
  // Many commands and a few seconds of reconnect attempts: one line.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(roundTrip(store.link, {"GET", "a"}, 200ms).linkWasDown());
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(store.rec.count("unreachable"), 1u);

  // A command queued during the outage waits for the store, within its deadline.
  auto late = std::make_shared<std::promise<StoreReply>>();
  // The promise is shared with the callback, because the locals here go before the link does if an
  // assertion returns early. The deadline of 10 s covers the server's start and the next reconnect
  // attempt.
  store.link.command({"SET", "b", "2"}, [late](const StoreReply& r) { late->set_value(r); }, 10s);
  redis.start();
  auto answer = late->get_future();
  // Longer than the command's 10 s, so an expired command shows up as a failed answer rather than
  // as a missing one.
  ASSERT_EQ(answer.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(answer.get().ok());
  EXPECT_EQ(roundTrip(store.link, {"GET", "b"}).text, "2");
  EXPECT_TRUE(store.status.reachable);
  // The first connection is not counted as a reconnect: the count is 1 after the first outage and
  // 2 after the second.
  EXPECT_EQ(store.status.reconnects, 1u);
  EXPECT_EQ(store.rec.count("Cluster: store " + redis.address() + " reachable again after "), 1u);
  EXPECT_EQ(store.rec.count("unreachable"), 1u);

  // A second outage is a line of its own.
  redis.stop();
  ASSERT_TRUE(eventually([&] { return !store.status.reachable; }));
  redis.start();
  // load() is needed here: a lambda that returned the atomic itself would have to copy it, which
  // does not compile. The negated form above converts to bool by itself.
  ASSERT_TRUE(eventually([&] { return store.status.reachable.load(); }));
  EXPECT_EQ(store.rec.count("unreachable"), 2u);
  EXPECT_EQ(store.rec.count("reachable again"), 2u);
  EXPECT_EQ(store.status.reconnects, 2u);
}

TEST(StoreLinkTest, ACloseEndsTheLinkAtOnceEvenWhileTheStoreIsOutOfReach) {
  REDIS_OR_SKIP();
  RedisServer redis;
  redis.stop();
  RecordedLog rec;
  ClusterStatus status;
  auto link = std::make_unique<cluster::StoreLink>(optionsFor(redis), rec.log, status);
  link->start();
  auto answered = std::make_shared<std::promise<StoreReply>>();
  // With a minute to live, this command would hold up the close for that long if the close waited
  // for its answer.
  link->command({"PING"}, [answered](const StoreReply& r) { answered->set_value(r); }, 60s);
  std::this_thread::sleep_for(300ms);
  auto before = std::chrono::steady_clock::now();
  link->close(200ms);
  link.reset();
  // Room for sanitizer builds; the link's own waits are a minute here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  auto answer = answered->get_future();
  // A wait of 0 s: the link is gone by now, so a callback that has not yet run never will. A close
  // must answer what is still queued.
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(answer.get().linkWasDown());
  // A command after the close is answered at once.
  cluster::StoreLink closed(optionsFor(redis), rec.log, status);
  closed.close();
  closed.join();
  StoreReply refused = roundTrip(closed, {"PING"});
  EXPECT_TRUE(refused.linkWasDown());
  EXPECT_EQ(refused.text, "the store link is closed");
}

TEST(StoreLinkTest, TheSubscriberSubscribesAgainAfterTheStoreComesBack) {
  REDIS_OR_SKIP();
  RedisServer redis;
  std::mutex mutex;
  std::vector<std::string> messages;
  std::atomic<int> ready{0};
  cluster::StoreSubscriber subscriber(
      optionsFor(redis),
      [&](const std::string& channel, const std::string& pattern, const std::string& payload) {
        std::lock_guard lock(mutex);
        messages.push_back(channel + "|" + pattern + "|" + payload);
      },
      [&] { ++ready; });
  subscriber.subscribe("parlo:test:room");
  subscriber.psubscribe("parlo:test:node:*");
  subscriber.start();
  auto received = [&](size_t n) {
    return eventually([&] {
      std::lock_guard lock(mutex);
      return messages.size() >= n;
    });
  };
  auto publish = [&](const std::string& channel, const std::string& payload) {
    // PUBLISH answers with the number of receivers, so 1 proves that the subscription is in force
    // and 0 that nobody listens.
    return redis.command({"PUBLISH", channel, payload}).integer;
  };
  ASSERT_TRUE(eventually([&] { return ready >= 1; }));
  EXPECT_EQ(publish("parlo:test:room", "one"), 1);
  EXPECT_EQ(publish("parlo:test:node:7", "two"), 1);
  EXPECT_EQ(publish("parlo:test:other", "lost"), 0);
  ASSERT_TRUE(received(2));

  redis.stop();
  redis.start();
  ASSERT_TRUE(eventually([&] { return ready >= 2; }, 15s));
  EXPECT_EQ(publish("parlo:test:room", "three"), 1);
  EXPECT_EQ(publish("parlo:test:node:8", "four"), 1);
  ASSERT_TRUE(received(4));
  subscriber.unsubscribe("parlo:test:room");
  // Unsubscribing takes effect when the server has handled it. NUMSUB answers with the channel
  // followed by its count, so element 1 is the count.
  ASSERT_TRUE(eventually([&] {
    return redis.command({"PUBSUB", "NUMSUB", "parlo:test:room"}).elementText(1) == "0";
  }));
  EXPECT_EQ(publish("parlo:test:room", "gone"), 0);
  std::lock_guard lock(mutex);
  // A plain subscription delivers an empty pattern, hence the two bars side by side; a pattern
  // subscription names the pattern that matched.
  EXPECT_THAT(messages, ::testing::ElementsAre("parlo:test:room||one", "parlo:test:node:7|parlo:test:node:*|two",
                                               "parlo:test:room||three", "parlo:test:node:8|parlo:test:node:*|four"));
}

// Bus messages queued one after another for one channel leave as one
// batch; anything queued between them, or another channel, ends the batch,
// and every message is read back in the order queued.
TEST(StoreLinkTest, PublishesQueuedTogetherLeaveAsOneBatchInOrder) {
  REDIS_OR_SKIP();
  RedisServer redis;
  std::mutex mutex;
  std::vector<std::string> payloads, targets;
  std::atomic<bool> ready{false};
  cluster::StoreSubscriber subscriber(
      optionsFor(redis),
      [&](const std::string& channel, const std::string&, const std::string& payload) {
        std::lock_guard lock(mutex);
        payloads.push_back(payload);
        // Both vectors grow under one lock in one callback, so when the seventh target is seen the
        // payload count is final too.
        cluster::forEachBusMessage(payload, [&](const cluster::BusMessage& m) { targets.push_back(channel + "/" + m.target); });
      },
      [&] { ready = true; });
  subscriber.subscribe("a");
  subscriber.subscribe("b");
  subscriber.start();
  ASSERT_TRUE(eventually([&] { return ready.load(); }));

  RecordedLog rec;
  ClusterStatus status;
  cluster::StoreLink link(optionsFor(redis), rec.log, status);
  auto publish = [&](const std::string& channel, const std::string& target) {
    link.publish(channel, cluster::BusMessage{1, cluster::BusMessage::Kind::Room, 0, "demo", target, "", "", "f"}.encode());
  };
  // Queued before the link runs, so that it takes them in one turn.
  publish("a", "1");
  publish("a", "2");
  publish("a", "3");
  link.command({"SET", "between", "x"});
  publish("a", "4");
  publish("b", "5");
  publish("a", "6");
  publish("a", "7");
  link.start();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return targets.size() == 7;
  }));
  std::lock_guard lock(mutex);
  EXPECT_THAT(targets, ::testing::ElementsAre("a/1", "a/2", "a/3", "a/4", "b/5", "a/6", "a/7"));
  // The seven messages make four payloads: 1 to 3, ended by the SET; 4, ended by the change to
  // channel b; 5, ended by the change back; and 6 with 7.
  EXPECT_EQ(payloads.size(), 4u);
}

TEST(StoreLinkTest, ScriptsRunBySha1AndAreSentAgainToAStoreThatForgotThem) {
  REDIS_OR_SKIP();
  RedisServer redis;
  StartedLink store(redis);
  cluster::StoreScript script("return redis.call('INCRBY', KEYS[1], ARGV[1])");
  auto run = [&](const std::string& by) {
    auto reply = std::make_shared<std::promise<StoreReply>>();
    script.run(store.link, {"parlo:test:counter"}, {by}, [reply](const StoreReply& r) { reply->set_value(r); });
    return reply->get_future().get();
  };
  EXPECT_EQ(redis.command({"SCRIPT", "EXISTS", script.sha()}).elements.at(0).integer, 0);
  EXPECT_EQ(run("2").integer, 2);  // NOSCRIPT, then EVAL
  EXPECT_EQ(redis.command({"SCRIPT", "EXISTS", script.sha()}).elements.at(0).integer, 1);
  EXPECT_EQ(run("3").integer, 5);  // EVALSHA
  redis.command({"SCRIPT", "FLUSH"});
  // The running total shows that no fallback adds twice: 0 + 2 is 2, 2 + 3 is 5, and 5 + 4 after
  // the flush is 9.
  EXPECT_EQ(run("4").integer, 9);
  auto loaded = std::make_shared<std::promise<StoreReply>>();
  redis.command({"SCRIPT", "FLUSH"});
  script.load(store.link, [loaded](const StoreReply& r) { loaded->set_value(r); });
  EXPECT_EQ(loaded->get_future().get().text, script.sha());
}

}  // namespace
}  // namespace parlo::test
