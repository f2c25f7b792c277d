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

// Takes a user's login back: its claim, and its place in a room.
const std::string kTakeBack = R"lua(
local function takeBack(domain, upper)
  local prefix = 'parlo:{' .. domain .. '}:'
  redis.call('HDEL', prefix .. 'users', upper)
  local room = redis.call('HGET', prefix .. 'user-rooms', upper)
  if not room then return '' end
  redis.call('HDEL', prefix .. 'user-rooms', upper)
  if redis.call('HINCRBY', prefix .. 'room-users', room, -1) <= 0 then redis.call('HDEL', prefix .. 'room-users', room) end
  return room
end
)lua";

// How many users are logged in on all nodes: the sizes of the claimed
// indexes' sets.
const std::string kCountUsers = R"lua(
local function countUsers(nodes)
  local count = 0
  for _, index in ipairs(redis.call('HKEYS', nodes)) do
    count = count + redis.call('SCARD', 'parlo:node-users:' .. index)
  end
  return count
end
)lua";

// KEYS: the domain's users, the node's users. ARGV: the domain, the
// upper-case nickname, the claim's value, its member. Only the claim itself
// is taken back: after a reaping the nickname may belong to someone else.
const std::string kReleaseScript = kTakeBack + R"lua(
if redis.call('HGET', KEYS[1], ARGV[2]) == ARGV[3] then takeBack(ARGV[1], ARGV[2]) end
redis.call('SREM', KEYS[2], ARGV[4])
return 1
)lua";

// KEYS: the claimed node indexes. For each claimed index whose node's
// liveness key has gone (or names another index: the node died and joined
// again): its users' logins (those still its own) are taken back, its set
// and its index claim removed. Answers {the nodes reaped, each {index,
// name, {domain, nickname, room, ...}}; how many users are logged in on all
// nodes}.
const std::string kReapScript = kTakeBack + kCountUsers + R"lua(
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
        local value = redis.call('HGET', 'parlo:{' .. domain .. '}:users', upper)
        if value and string.sub(value, 1, #index + 1) == index .. '\n' then
          local nick = string.match(value, '^[^\n]*\n[^\n]*\n(.*)$') or upper
          local room = takeBack(domain, upper)
          table.insert(freed, domain)
          table.insert(freed, nick)
          table.insert(freed, room)
        end
      end
    end
    redis.call('DEL', set)
    redis.call('HDEL', KEYS[1], index)
    table.insert(reaped, {index, name, freed})
  end
end
return {reaped, countUsers(KEYS[1])}
)lua";

// KEYS: the domain's users, its users' rooms, its rooms' user counts.
// ARGV: the upper-case nickname, the claim's value, the room entered, the
// room's limit (0: none). 22 when the room holds its limit of others; -1
// when the login is no longer this client's.
const char* kEnterRoomScript = R"lua(
if redis.call('HGET', KEYS[1], ARGV[1]) ~= ARGV[2] then return -1 end
local old = redis.call('HGET', KEYS[2], ARGV[1]) or ''
local others = tonumber(redis.call('HGET', KEYS[3], ARGV[3]) or '0')
if old == ARGV[3] then others = others - 1 end
local limit = tonumber(ARGV[4])
if limit > 0 and others >= limit then return 22 end
if old ~= ARGV[3] then
  if old ~= '' and redis.call('HINCRBY', KEYS[3], old, -1) <= 0 then redis.call('HDEL', KEYS[3], old) end
  redis.call('HINCRBY', KEYS[3], ARGV[3], 1)
  redis.call('HSET', KEYS[2], ARGV[1], ARGV[3])
end
return 0
)lua";

// KEYS: the domain's users' rooms, its users. ARGV: the room. Answers the
// nicknames (as written) of the users in the room, on all nodes.
const char* kRoomMembersScript = R"lua(
local rooms = redis.call('HGETALL', KEYS[1])
local members = {}
for i = 1, #rooms, 2 do
  if rooms[i + 1] == ARGV[1] then
    local value = redis.call('HGET', KEYS[2], rooms[i])
    local nick = value and string.match(value, '^[^\n]*\n[^\n]*\n(.*)$')
    if nick then table.insert(members, nick) end
  end
end
return members
)lua";

// KEYS: the users of every domain. ARGV: the upper-case nickname, the
// nickname as written, the channel, the message. Published when a user of
// that nickname is logged in in any domain (on any node); answers 1 then,
// else 0.
const char* kToUserInAnyDomainScript = R"lua(
for _, users in ipairs(KEYS) do
  local value = redis.call('HGET', users, ARGV[1])
  if value and string.match(value, '^[^\n]*\n[^\n]*\n(.*)$') == ARGV[2] then
    redis.call('PUBLISH', ARGV[3], ARGV[4])
    return 1
  end
end
return 0
)lua";

// KEYS: the claimed node indexes. Answers how many users are logged in on
// all nodes.
const std::string kUserCountScript = kCountUsers + R"lua(
return countUsers(KEYS[1])
)lua";

// KEYS: the domain's users. ARGV: the upper-case nickname, the nickname as
// written, the channel, the message. Published when that user is logged in
// (on any node); answers 1 then, else 0.
const char* kToUserScript = R"lua(
local value = redis.call('HGET', KEYS[1], ARGV[1])
if not value or string.match(value, '^[^\n]*\n[^\n]*\n(.*)$') ~= ARGV[2] then return 0 end
redis.call('PUBLISH', ARGV[3], ARGV[4])
return 1
)lua";

// KEYS: the domain's rooms' user counts. ARGV: the room, the channel, the
// message. Publishes it and answers how many users the room holds.
const char* kToRoomScript = R"lua(
redis.call('PUBLISH', ARGV[2], ARGV[3])
return tonumber(redis.call('HGET', KEYS[1], ARGV[1]) or '0')
)lua";

// The answer of a script that answers a number, or nullopt.
std::optional<long long> numberOf(const StoreReply& reply) {
  if (reply.type != StoreReply::Type::Integer) return std::nullopt;
  return reply.integer;
}

constexpr int kReleaseTries = 3;
// A release waits this long for the store through an outage.
constexpr std::chrono::hours kReleaseDeadline{1};

}  // namespace

SharedUsers::SharedUsers(StoreLink& link, std::vector<std::string> domains)
    : link_(link),
      domains_(std::move(domains)),
      claimScript_(kClaimScript),
      releaseScript_(kReleaseScript),
      reapScript_(kReapScript),
      enterRoomScript_(kEnterRoomScript),
      toUserScript_(kToUserScript),
      toRoomScript_(kToRoomScript),
      roomMembersScript_(kRoomMembersScript),
      userCountScript_(kUserCountScript),
      toUserInAnyDomainScript_(kToUserInAnyDomainScript) {}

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
  std::vector<std::string> releaseArgs{login.domain, args[0], args[3], args[4]};
  claimScript_.run(link_, keyList, args,
                   [this, done = std::move(done), releaseKeys = std::move(releaseKeys),
                    releaseArgs = std::move(releaseArgs)](const StoreReply& reply) mutable {
                     if (reply.type == StoreReply::Type::Integer) return done(reply.integer);
                     sendRelease(std::move(releaseKeys), std::move(releaseArgs), kReleaseTries);
                     done(std::nullopt);
                   });
}

void SharedUsers::release(const std::string& domain, const std::string& nickName, const std::string& clientId) {
  const int64_t index = nodeIndex_;
  sendRelease({keys::users(domain), keys::nodeUsers(index)},
              {domain, toUpperAscii(nickName), claimValue(index, clientId, nickName), nodeMember(domain, nickName)},
              kReleaseTries);
}

void SharedUsers::sendRelease(std::vector<std::string> keyList, std::vector<std::string> args, int triesLeft) {
  releaseScript_.run(link_, keyList, args,
                     [this, keyList, args, triesLeft](const StoreReply& reply) {
                       if (reply.linkWasDown() && triesLeft > 1) sendRelease(keyList, args, triesLeft - 1);
                     },
                     std::chrono::duration_cast<std::chrono::milliseconds>(kReleaseDeadline));
}

void SharedUsers::reapGoneNodes(ReapDone done) {
  reapScript_.run(link_, {keys::kNodes}, {}, [done = std::move(done)](const StoreReply& reply) {
    std::vector<ReapedNode> nodes;
    std::optional<long long> users;
    if (reply.type == StoreReply::Type::Array && reply.elements.size() == 2) {
      if (reply.elements[1].type == StoreReply::Type::Integer) users = reply.elements[1].integer;
      for (const StoreReply& entry : reply.elements[0].elements) {
        ReapedNode node{entry.elementText(0), entry.elementText(1), {}};
        if (entry.elements.size() > 2) {
          const auto& freed = entry.elements[2].elements;
          for (size_t i = 0; i + 2 < freed.size(); i += 3)
            node.users.push_back({freed[i].text, freed[i + 1].text, freed[i + 2].text});
        }
        nodes.push_back(std::move(node));
      }
    }
    done(std::move(nodes), users);
  });
}

void SharedUsers::enterRoom(const std::string& domain, const std::string& nickName, const std::string& clientId,
                            const std::string& room, int64_t maxUsers, CodeDone done) {
  enterRoomScript_.run(link_, {keys::users(domain), keys::userRooms(domain), keys::roomUsers(domain)},
                       {toUpperAscii(nickName), claimValue(nodeIndex_, clientId, nickName), room,
                        std::to_string(maxUsers)},
                       [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

void SharedUsers::toUser(const BusMessage& message, CodeDone done) {
  toUserScript_.run(link_, {keys::users(message.domain)},
                    {toUpperAscii(message.target), message.target, message.channel(), message.encode()},
                    [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

void SharedUsers::toRoom(const BusMessage& message, CodeDone done) {
  if (!done) {
    link_.command({"PUBLISH", message.channel(), message.encode()});
    return;
  }
  toRoomScript_.run(link_, {keys::roomUsers(message.domain)}, {message.target, message.channel(), message.encode()},
                    [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

void SharedUsers::roomMembers(const std::string& domain, const std::string& room, MembersDone done) {
  roomMembersScript_.run(link_, {keys::userRooms(domain), keys::users(domain)}, {room},
                         [done = std::move(done)](const StoreReply& reply) {
                           if (reply.type != StoreReply::Type::Array) return done(std::nullopt);
                           std::vector<std::string> members;
                           for (const StoreReply& e : reply.elements) members.push_back(e.text);
                           done(std::move(members));
                         });
}

void SharedUsers::toUserInAnyDomain(const BusMessage& message, CodeDone done) {
  std::vector<std::string> keyList;
  for (const std::string& domain : domains_) keyList.push_back(keys::users(domain));
  toUserInAnyDomainScript_.run(link_, keyList,
                               {toUpperAscii(message.target), message.target, message.channel(), message.encode()},
                               [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

void SharedUsers::userCount(CodeDone done) {
  userCountScript_.run(link_, {keys::kNodes}, {},
                       [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

void SharedUsers::publish(const BusMessage& message) { link_.command({"PUBLISH", message.channel(), message.encode()}); }

}  // namespace parlo::cluster
