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

// Numbers an entry into or a leave from a room: the room's next event
// number, which the notice of it carries.
const std::string kNextRoomEvent = R"lua(
local function nextRoomEvent(domain, room)
  return redis.call('HINCRBY', 'parlo:{' .. domain .. '}:room-events', room, 1)
end
)lua";

// Takes a user's login back: its claim, and its place in a room, whose
// members on the nodes other than `origin` (-1: on every node) hear it
// leave; then the clean-up after it.
const std::string kTakeBack = SharedRegistry::storeFunctions() + kNextRoomEvent + R"lua(
local function takeBack(domain, upper, nick, origin)
  local prefix = 'parlo:{' .. domain .. '}:'
  redis.call('HDEL', prefix .. 'users', upper)
  local room = redis.call('HGET', prefix .. 'user-rooms', upper)
  if room then
    redis.call('HDEL', prefix .. 'user-rooms', upper)
    if redis.call('HINCRBY', prefix .. 'room-users', room, -1) <= 0 then redis.call('HDEL', prefix .. 'room-users', room) end
    local event = nextRoomEvent(domain, room)
    redis.call('PUBLISH', prefix .. 'bus', enc(origin) .. 'x' .. enc(event) .. enc(domain) .. enc(room) .. enc(nick) .. enc(''))
  end
  cleanUpAfter(domain, nick)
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
// upper-case nickname, the claim's value, its member, the node's index.
// Only the claim itself is taken back: after a reaping the nickname may
// belong to someone else.
const std::string kReleaseScript = kTakeBack + R"lua(
if redis.call('HGET', KEYS[1], ARGV[2]) == ARGV[3] then
  takeBack(ARGV[1], ARGV[2], string.match(ARGV[3], '^[^\n]*\n[^\n]*\n(.*)$') or ARGV[2], ARGV[5])
end
redis.call('SREM', KEYS[2], ARGV[4])
return 1
)lua";

// KEYS: the claimed node indexes, the nodes with administrators. ARGV: this
// node's index, 1 when it has an administrator logged in (else 0). For each
// claimed index whose node's liveness key has gone (or names another index:
// the node died and joined again): its users' logins (those still its own)
// are taken back (their rooms hear them leave on every node), its set, its
// index claim and its administrators' mark removed. Answers {the nodes
// reaped, each {index, name, how many of its users were freed}; how many
// users are logged in on all nodes; 1 when another node has an
// administrator, else 0}.
const std::string kReapScript = kTakeBack + kCountUsers + R"lua(
if ARGV[2] == '1' then redis.call('HSET', KEYS[2], ARGV[1], 1) else redis.call('HDEL', KEYS[2], ARGV[1]) end
local claimed = redis.call('HGETALL', KEYS[1])
local reaped = {}
for i = 1, #claimed, 2 do
  local index, name = claimed[i], claimed[i + 1]
  if redis.call('GET', 'parlo:node:' .. name) ~= index then
    local set = 'parlo:node-users:' .. index
    local freed = 0
    for _, member in ipairs(redis.call('SMEMBERS', set)) do
      local cut = string.find(member, '\n', 1, true)
      if cut then
        local domain, upper = string.sub(member, 1, cut - 1), string.sub(member, cut + 1)
        local value = redis.call('HGET', 'parlo:{' .. domain .. '}:users', upper)
        if value and string.sub(value, 1, #index + 1) == index .. '\n' then
          local nick = string.match(value, '^[^\n]*\n[^\n]*\n(.*)$') or upper
          takeBack(domain, upper, nick, -1)
          freed = freed + 1
        end
      end
    end
    redis.call('DEL', set)
    redis.call('HDEL', KEYS[1], index)
    redis.call('HDEL', KEYS[2], index)
    table.insert(reaped, {index, name, freed})
  end
end
local adminsElsewhere = 0
for _, index in ipairs(redis.call('HKEYS', KEYS[2])) do
  if index ~= ARGV[1] then adminsElsewhere = 1 end
end
return {reaped, countUsers(KEYS[1]), adminsElsewhere}
)lua";

// KEYS: the domain's users, its users' rooms, its rooms' user counts.
// ARGV: the domain, the upper-case nickname, the claim's value, the room
// entered, the room's limit (0: none). Answers {0, the leave's event number
// (0 when it left no room), the entry's event number}; {22} when the
// room holds its limit of others; {-1} when the login is no longer this
// client's; {21} when the room is gone.
const std::string kEnterRoomScript = kNextRoomEvent + R"lua(
local room = ARGV[4]
if redis.call('HGET', KEYS[1], ARGV[2]) ~= ARGV[3] then return {-1} end
if redis.call('HEXISTS', 'parlo:{' .. ARGV[1] .. '}:rooms', room) == 0 then return {21} end
local old = redis.call('HGET', KEYS[2], ARGV[2]) or ''
local others = tonumber(redis.call('HGET', KEYS[3], room) or '0')
if old == room then others = others - 1 end
local limit = tonumber(ARGV[5])
if limit > 0 and others >= limit then return {22} end
local leave = 0
if old ~= room then
  if old ~= '' then
    if redis.call('HINCRBY', KEYS[3], old, -1) <= 0 then redis.call('HDEL', KEYS[3], old) end
    leave = nextRoomEvent(ARGV[1], old)
  end
  redis.call('HINCRBY', KEYS[3], room, 1)
  redis.call('HSET', KEYS[2], ARGV[2], room)
end
return {0, leave, nextRoomEvent(ARGV[1], room)}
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

// KEYS: for each domain listed, its users and its users' rooms. ARGV: this
// node's index, a room ('' for any), then the domains' names. Answers
// {nickname, room ('' for none), domain, ...} of the users logged in on the
// other nodes (in that room).
const char* kUsersElsewhereScript = R"lua(
local listed = {}
for k = 1, #KEYS, 2 do
  local users = redis.call('HGETALL', KEYS[k])
  for i = 1, #users, 2 do
    local index, nick = string.match(users[i + 1], '^([^\n]*)\n[^\n]*\n(.*)$')
    if index and index ~= ARGV[1] then
      local room = redis.call('HGET', KEYS[k + 1], users[i]) or ''
      if ARGV[2] == '' or room == ARGV[2] then
        table.insert(listed, nick)
        table.insert(listed, room)
        table.insert(listed, ARGV[2 + (k + 1) / 2])
      end
    end
  end
end
return listed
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
      toUserInAnyDomainScript_(kToUserInAnyDomainScript),
      usersElsewhereScript_(kUsersElsewhereScript),
      registry_(link) {}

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
  std::vector<std::string> releaseArgs{login.domain, args[0], args[3], args[4], std::to_string(index)};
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
              {domain, toUpperAscii(nickName), claimValue(index, clientId, nickName), nodeMember(domain, nickName),
               std::to_string(index)},
              kReleaseTries);
}

void SharedUsers::sendRelease(std::vector<std::string> keyList, std::vector<std::string> args, int triesLeft) {
  releaseScript_.run(
      link_, keyList, args,
      [this, keyList, args, triesLeft](const StoreReply& reply) {
        if (reply.linkWasDown() && triesLeft > 1) sendRelease(keyList, args, triesLeft - 1);
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kReleaseDeadline));
}

void SharedUsers::reapGoneNodes(bool adminsHere, ReapDone done) {
  reapScript_.run(link_, {keys::kNodes, keys::kAdminNodes}, {std::to_string(nodeIndex_), adminsHere ? "1" : "0"},
                  [this, done = std::move(done)](const StoreReply& reply) {
    std::vector<ReapedNode> nodes;
    std::optional<long long> users;
    if (reply.type == StoreReply::Type::Array && reply.elements.size() == 3) {
      if (reply.elements[1].type == StoreReply::Type::Integer) users = reply.elements[1].integer;
      storeSaysAdminsElsewhere(reply.elements[2].integer != 0);
      for (const StoreReply& entry : reply.elements[0].elements) {
        ReapedNode node{entry.elementText(0), entry.elementText(1), 0};
        if (entry.elements.size() > 2) node.usersFreed = entry.elements[2].integer;
        nodes.push_back(std::move(node));
      }
    }
    done(std::move(nodes), users);
  });
}

void SharedUsers::enterRoom(const std::string& domain, const std::string& nickName, const std::string& clientId,
                            const std::string& room, int64_t maxUsers, MoveDone done) {
  enterRoomScript_.run(link_, {keys::users(domain), keys::userRooms(domain), keys::roomUsers(domain)},
                       {domain, toUpperAscii(nickName), claimValue(nodeIndex_, clientId, nickName), room,
                        std::to_string(maxUsers)},
                       [done = std::move(done)](const StoreReply& reply) {
                         if (reply.type != StoreReply::Type::Array || reply.elements.empty() ||
                             reply.elements[0].type != StoreReply::Type::Integer)
                           return done(std::nullopt);
                         RoomMove move;
                         move.code = reply.elements[0].integer;
                         if (move.code == 0 && reply.elements.size() == 3) {
                           move.leaveEvent = reply.elements[1].integer;
                           move.entryEvent = reply.elements[2].integer;
                         }
                         done(move);
                       });
}

void SharedUsers::toUser(const BusMessage& message, CodeDone done) {
  toUserScript_.run(link_, {keys::users(message.domain)},
                    {toUpperAscii(message.target), message.target, message.channel(), message.encode()},
                    [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

void SharedUsers::toRoom(const BusMessage& message, CodeDone done) {
  if (!done) {
    link_.publish(message.channel(), message.encode());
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

void SharedUsers::usersElsewhere(const std::string& domain, const std::string& room, UsersDone done) {
  std::vector<std::string> keyList, args{std::to_string(nodeIndex_), room};
  for (const std::string& d : domains_) {
    if (!domain.empty() && d != domain) continue;
    keyList.push_back(keys::users(d));
    keyList.push_back(keys::userRooms(d));
    args.push_back(d);
  }
  usersElsewhereScript_.run(link_, keyList, args, [done = std::move(done)](const StoreReply& reply) {
    if (reply.type != StoreReply::Type::Array) return done(std::nullopt);
    std::vector<ListedUser> listed;
    for (size_t i = 0; i + 2 < reply.elements.size(); i += 3)
      listed.push_back({reply.elements[i].text, reply.elements[i + 1].text, reply.elements[i + 2].text});
    done(std::move(listed));
  });
}

void SharedUsers::userCount(CodeDone done) {
  userCountScript_.run(link_, {keys::kNodes}, {},
                       [done = std::move(done)](const StoreReply& reply) { done(numberOf(reply)); });
}

namespace {
int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// An announced administrator counts until the store has surely heard of it
// from its node's next heartbeat.
constexpr int64_t kAnnouncedAdminsHoldMs = 3000;
}  // namespace

void SharedUsers::noteAdminsElsewhere() {
  adminsAnnouncedUntil_ = steadyMilliseconds() + kAnnouncedAdminsHoldMs;
  adminsElsewhere_ = true;
}

void SharedUsers::storeSaysAdminsElsewhere(bool elsewhere) {
  if (!elsewhere && steadyMilliseconds() < adminsAnnouncedUntil_.load()) return;
  adminsElsewhere_ = elsewhere;
}

void SharedUsers::publish(const BusMessage& message) { link_.publish(message.channel(), message.encode()); }

}  // namespace parlo::cluster
