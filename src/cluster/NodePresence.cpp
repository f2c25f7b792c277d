/*
 * Runs the node's membership as three store scripts, each of which checks and changes the keys in
 * one atomic step. The join's answer supplies the index and epoch that every later beat sends back
 * for comparison, and starts the timer that sends them. Answers pass through onLoop(), so the
 * state is touched on the loop's thread alone and needs no lock. A beat's outcome either keeps the
 * node going or ends the heartbeat and asks the owner for a new start.
 */
#include "cluster/NodePresence.h"

#include <random>

#include "cluster/StoreKeys.h"

namespace parlo::cluster {

namespace {

// KEYS: config-hash, epoch, nodes, node:{name}. ARGV: fingerprint, name,
// liveness in ms, an epoch for a store that has none.
// The lowest index no node has claimed is taken. A node that died and
// starts again before it was reaped takes a new one: its old index, whose
// liveness key is gone, is reaped like any dead node's.
const char* kJoinScript = R"lua(
local stored = redis.call('GET', KEYS[1])
if stored and stored ~= ARGV[1] then return {'mismatch', stored} end
if redis.call('EXISTS', KEYS[4]) == 1 then return {'alive', ''} end
if not stored then redis.call('SET', KEYS[1], ARGV[1]) end
redis.call('SET', KEYS[2], ARGV[4], 'NX')
local epoch = redis.call('GET', KEYS[2])
local claimed = redis.call('HGETALL', KEYS[3])
local taken = {}
for i = 1, #claimed, 2 do taken[claimed[i]] = true end
local n = 0
while taken[tostring(n)] do n = n + 1 end
local index = tostring(n)
redis.call('HSET', KEYS[3], index, ARGV[2])
redis.call('SET', KEYS[4], index, 'PX', ARGV[3])
return {'ok', index, epoch}
)lua";

// KEYS: epoch, node:{name}, nodes. ARGV: the epoch joined, the index,
// liveness in ms, the name. A node whose liveness key had lapsed may have
// been reaped meanwhile: it claims its index again, unless another node has
// taken it ('lost').
const char* kBeatScript = R"lua(
local epoch = redis.call('GET', KEYS[1])
if epoch ~= ARGV[1] then return {'epoch', epoch or ''} end
if redis.call('EXISTS', KEYS[2]) == 1 then
  redis.call('SET', KEYS[2], ARGV[2], 'PX', ARGV[3])
  return {'ok', ''}
end
local holder = redis.call('HGET', KEYS[3], ARGV[2])
if holder and holder ~= ARGV[4] then return {'lost', holder} end
redis.call('HSET', KEYS[3], ARGV[2], ARGV[4])
redis.call('SET', KEYS[2], ARGV[2], 'PX', ARGV[3])
return {'lapsed', ''}
)lua";

// KEYS: nodes, node:{name}. ARGV: index, name.
const char* kLeaveScript = R"lua(
redis.call('DEL', KEYS[2])
if redis.call('HGET', KEYS[1], ARGV[1]) == ARGV[2] then redis.call('HDEL', KEYS[1], ARGV[1]) end
return 1
)lua";

// Gives 64 random bits as 16 hex digits, the lowest four bits first: a value ending in 2f starts
// the text with "f2". The join script stores it only where the store has no epoch yet, so nodes
// joining later get the one already there.
std::string newEpoch() {
  std::random_device random;
  std::mt19937_64 bits((static_cast<uint64_t>(random()) << 32) ^ random() ^
                       static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  static const char* digits = "0123456789abcdef";
  std::string out;
  uint64_t v = bits();
  for (int i = 0; i < 16; ++i, v >>= 4) out += digits[v & 15];
  return out;
}

}  // namespace

std::shared_ptr<NodePresence> NodePresence::create(MainLoop& loop, StoreLink& link, log::LogChannels& log,
                                                   PresenceOptions options, StartAgain startAgain) {
  // The constructor is private, which rules out make_shared; the shared_ptr is needed because
  // onLoop() takes a weak pointer to the object.
  return std::shared_ptr<NodePresence>(new NodePresence(loop, link, log, std::move(options), std::move(startAgain)));
}

NodePresence::NodePresence(MainLoop& loop, StoreLink& link, log::LogChannels& log, PresenceOptions options,
                           StartAgain startAgain)
    : loop_(loop),
      link_(link),
      log_(log),
      options_(std::move(options)),
      startAgain_(std::move(startAgain)),
      joinScript_(kJoinScript),
      beatScript_(kBeatScript),
      leaveScript_(kLeaveScript) {}

NodePresence::~NodePresence() {
  // The timer's callback holds a bare `this`, so it must not outlive the object.
  if (beatTimer_) loop_.stopTimer(beatTimer_);
}

// The reply is copied into the posted task, which runs after the link's callback has returned. The
// weak pointer makes an answer to a destroyed presence do nothing, and locking it keeps the object
// alive while `fn` runs, even if the owner lets go of it meanwhile.
ReplyCallback NodePresence::onLoop(std::function<void(NodePresence&, const StoreReply&)> fn) {
  std::weak_ptr<NodePresence> self = weak_from_this();
  MainLoop* loop = &loop_;
  return [self, loop, fn = std::move(fn)](const StoreReply& reply) {
    loop->post([self, fn, reply] {
      if (auto p = self.lock()) fn(*p, reply);
    });
  };
}

// The scripts pass this to PX, which counts in milliseconds: 5 s gives "5000".
std::string NodePresence::ttlMs() const {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(options_.nodeTimeOut).count());
}

void NodePresence::join() {
  joinScript_.run(link_, {keys::kConfigHash, keys::kEpoch, keys::kNodes, keys::node(options_.node)},
                  {options_.configHash, options_.node, ttlMs(), newEpoch()},
                  onLoop([](NodePresence& p, const StoreReply& r) { p.joinAnswered(r); }),
                  std::chrono::duration_cast<std::chrono::milliseconds>(options_.nodeTimeOut));
}

// Leaves joined_ false, which is how the owner tells a refusal from a join once settled() is true.
void NodePresence::refuse(const std::string& why) {
  settled_ = true;
  refusal_ = why;
  log_.logError("Cluster: node " + options_.node + " does not join: " + why);
}

void NodePresence::joinAnswered(const StoreReply& reply) {
  // Means something only for an answer that is ok, so the link's failure and the store's errors
  // are sorted out before it is compared.
  const std::string outcome = reply.elementText(0);
  if (reply.linkWasDown())
    return refuse("the store did not answer within " + std::to_string(options_.nodeTimeOut.count()) + " s (" +
                  reply.text + ")");
  if (!reply.ok()) return refuse("the store answered: " + reply.text);
  if (outcome == "mismatch")
    return refuse("its domains, rooms and variables differ from the cluster's (fingerprint " +
                  options_.configHash.substr(0, 12) + " here, " + reply.elementText(1).substr(0, 12) +
                  " in the store)");
  if (outcome == "alive")
    return refuse("a node of that name is alive in the cluster (its liveness key " + keys::node(options_.node) +
                  " has not expired)");
  if (outcome != "ok") return refuse("the store answered the join with '" + outcome + "'");
  // The script answers the index as decimal text: with 0 and 2 claimed it is "1", the lowest gap.
  index_ = std::stoll(reply.elementText(1));
  epoch_ = reply.elementText(2);
  joined_ = true;
  settled_ = true;
  lapseReported_ = false;
  log_.logServer("Cluster: node " + options_.node + " joined as node " +
                 std::to_string(index_) + " (epoch " + epoch_ + ")");
  if (beatTimer_ == 0) {
    // At most a third of the key's life, so that a missed beat does not let it expire: a
    // nodeTimeOut of 5 s keeps the default 1000 ms, one of 2 s gives 666 ms. The interval never
    // falls below 50 ms.
    auto interval = std::min(options_.heartbeat, std::chrono::duration_cast<std::chrono::milliseconds>(options_.nodeTimeOut) / 3);
    beatTimer_ = loop_.startTimer(std::max(interval, std::chrono::milliseconds(50)), [this] { beat(); });
  }
  // Run at once, so that the owner has the index without waiting for the first beat.
  if (afterBeat_) afterBeat_();
}

void NodePresence::beat() {
  // One beat at a time: while the store is slow the timer's ticks pass without queueing more. The
  // beat gets options_.heartbeat as its deadline.
  if (beatInFlight_ || !joined_) return;
  beatInFlight_ = true;
  beatScript_.run(link_, {keys::kEpoch, keys::node(options_.node), keys::kNodes},
                  {epoch_, std::to_string(index_), ttlMs(), options_.node},
                  onLoop([](NodePresence& p, const StoreReply& r) { p.beatAnswered(r); }), options_.heartbeat);
}

void NodePresence::beatAnswered(const StoreReply& reply) {
  // Cleared before any return, failed beats included, or beat() would never send again.
  beatInFlight_ = false;
  if (!joined_ || !reply.ok()) return;  // an outage: the link reports it; the next beat tries again
  const std::string outcome = reply.elementText(0);
  // The script has already claimed the index again and renewed the key, so the node carries on.
  // The error is logged once per run of lapses; an "ok" rearms it.
  if (outcome == "lapsed") {
    if (!lapseReported_)
      log_.logError("Cluster: node " + options_.node + " had no heartbeat for " +
                    std::to_string(options_.nodeTimeOut.count()) + " s: the others may have taken it for gone");
    lapseReported_ = true;
    if (afterBeat_) afterBeat_();
  } else if (outcome == "ok") {
    lapseReported_ = false;
    if (afterBeat_) afterBeat_();
  } else if (outcome == "epoch") {
    // Empty when the store holds no epoch at all, as after it was emptied and before any node
    // joined again.
    const std::string now = reply.elementText(1);
    log_.logError("Cluster: the store's epoch changed (was " + epoch_ + ", now " + (now.empty() ? "none" : now) +
                  "): the store lost its data");
    // The owner starts the node anew, as at a restart of the whole cluster.
    beatNoMore();
  } else if (outcome == "lost") {
    log_.logError("Cluster: node " + options_.node + " was taken for gone and its index " + std::to_string(index_) +
                  " is now node " + reply.elementText(1) + "'s: the node starts again");
    beatNoMore();
  }
}

// The timer's id is cleared before the owner is called, so a leave() or destruction that follows
// does not stop it twice. joined_ stays true, so leave() still sends its script, which deletes the
// liveness key but spares an index claimed by another name.
void NodePresence::beatNoMore() {
  if (beatTimer_) loop_.stopTimer(beatTimer_);
  beatTimer_ = 0;
  if (startAgain_) startAgain_();
}

void NodePresence::leave() {
  if (beatTimer_) loop_.stopTimer(beatTimer_);
  beatTimer_ = 0;
  if (!joined_) return;
  // Makes a beat's answer that arrives later count for nothing, and a second leave() send nothing.
  joined_ = false;
  leaveScript_.run(link_, {keys::kNodes, keys::node(options_.node)}, {std::to_string(index_), options_.node}, {});
}

}  // namespace parlo::cluster
