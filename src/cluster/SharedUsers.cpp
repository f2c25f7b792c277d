#include "cluster/SharedUsers.h"

#include "cluster/StoreKeys.h"
#include "core/FramedList.h"

namespace parlo::cluster {

namespace {

// KEYS: the domain's users, the node's users. ARGV: the upper-case nickname,
// the domain's limit, the node's own verdict, the claim's value, its member
// in the node's set.
const char* kClaimScript = R"lua(
local limit = tonumber(ARGV[2])
if limit >= 1 and redis.call('HLEN', KEYS[1]) >= limit then return 14 end
local verdict = tonumber(ARGV[3])
if verdict == 13 then return 13 end
if verdict == 12 or redis.call('HEXISTS', KEYS[1], ARGV[1]) == 1 then return 12 end
if verdict ~= 0 then return verdict end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[4])
redis.call('SADD', KEYS[2], ARGV[5])
return 0
)lua";

// KEYS: the domain's users, the node's users. ARGV: the upper-case nickname,
// the claim's value, its member. Only the claim itself is taken back: after
// a reaping the nickname may belong to someone else.
const char* kReleaseScript = R"lua(
if redis.call('HGET', KEYS[1], ARGV[1]) == ARGV[2] then redis.call('HDEL', KEYS[1], ARGV[1]) end
redis.call('SREM', KEYS[2], ARGV[3])
return 1
)lua";

// KEYS: the claimed node indexes. For each claimed index whose node's
// liveness key has gone (or names another index: the node died and joined
// again): its users' claims (those still its own) are taken
// back, its set and its index claim removed. Answers, per node reaped,
// {index, name, {domain, nickname, ...}}.
const char* kReapScript = R"lua(
local claimed = redis.call('HGETALL', KEYS[1])
local reaped = {}
for i = 1, #claimed, 2 do
  local index, name = claimed[i], claimed[i + 1]
  if redis.call('GET', 'parlo:node:' .. name) ~= index then
    local set = 'parlo:node-users:' .. index
    local freed = {}
    for _, member in ipairs(redis.call('SMEMBERS', set)) do
      local cut = string.find(member, '\n', 1, true)
      if cut then
        local domain, upper = string.sub(member, 1, cut - 1), string.sub(member, cut + 1)
        local key = 'parlo:{' .. domain .. '}:users'
        local value = redis.call('HGET', key, upper)
        if value and string.sub(value, 1, #index + 1) == index .. '\n' then
          redis.call('HDEL', key, upper)
          local nick = string.match(value, '^[^\n]*\n[^\n]*\n(.*)$') or upper
          table.insert(freed, domain)
          table.insert(freed, nick)
        end
      end
    end
    redis.call('DEL', set)
    redis.call('HDEL', KEYS[1], index)
    table.insert(reaped, {index, name, freed})
  end
end
return reaped
)lua";

constexpr int kReleaseTries = 3;
// A release waits this long for the store through an outage.
constexpr std::chrono::hours kReleaseDeadline{1};

}  // namespace

SharedUsers::SharedUsers(StoreLink& link)
    : link_(link), claimScript_(kClaimScript), releaseScript_(kReleaseScript), reapScript_(kReapScript) {}

std::string SharedUsers::claimValue(int64_t index, const std::string& clientId, const std::string& nickName) {
  return std::to_string(index) + "\n" + clientId + "\n" + nickName;
}

std::string SharedUsers::nodeMember(const std::string& domain, const std::string& nickName) {
  return domain + "\n" + toUpperAscii(nickName);
}

void SharedUsers::claim(const LoginClaim& login, ClaimDone done) {
  const int64_t index = nodeIndex_;
  std::vector<std::string> keyList{keys::users(login.domain), keys::nodeUsers(index)};
  std::vector<std::string> args{toUpperAscii(login.nickName), std::to_string(login.maxUsers),
                                std::to_string(login.localVerdict), claimValue(index, login.clientId, login.nickName),
                                nodeMember(login.domain, login.nickName)};
  // A claim that may have been made without its answer reaching the node
  // is taken back.
  auto releaseKeys = keyList;
  std::vector<std::string> releaseArgs{args[0], args[3], args[4]};
  claimScript_.run(link_, keyList, args,
                   [this, done = std::move(done), releaseKeys = std::move(releaseKeys),
                    releaseArgs = std::move(releaseArgs)](const StoreReply& reply) mutable {
                     if (reply.type == StoreReply::Type::Integer) return done(static_cast<int>(reply.integer));
                     sendRelease(std::move(releaseKeys), std::move(releaseArgs), kReleaseTries);
                     done(std::nullopt);
                   });
}

void SharedUsers::release(const std::string& domain, const std::string& nickName, const std::string& clientId) {
  const int64_t index = nodeIndex_;
  sendRelease({keys::users(domain), keys::nodeUsers(index)},
              {toUpperAscii(nickName), claimValue(index, clientId, nickName), nodeMember(domain, nickName)},
              kReleaseTries);
}

void SharedUsers::sendRelease(std::vector<std::string> keyList, std::vector<std::string> args, int triesLeft) {
  releaseScript_.run(link_, keyList, args,
                     [this, keyList, args, triesLeft](const StoreReply& reply) {
                       if (reply.linkWasDown() && triesLeft > 1) sendRelease(keyList, args, triesLeft - 1);
                     },
                     std::chrono::duration_cast<std::chrono::milliseconds>(kReleaseDeadline));
}

void SharedUsers::reapGoneNodes(std::function<void(std::vector<ReapedNode>)> done) {
  reapScript_.run(link_, {keys::kNodes}, {}, [done = std::move(done)](const StoreReply& reply) {
    std::vector<ReapedNode> nodes;
    if (reply.type == StoreReply::Type::Array) {
      for (const StoreReply& entry : reply.elements) {
        ReapedNode node{entry.elementText(0), entry.elementText(1), {}};
        if (entry.elements.size() > 2) {
          const auto& freed = entry.elements[2].elements;
          for (size_t i = 0; i + 1 < freed.size(); i += 2) node.users.push_back({freed[i].text, freed[i + 1].text});
        }
        nodes.push_back(std::move(node));
      }
    }
    done(std::move(nodes));
  });
}

}  // namespace parlo::cluster
