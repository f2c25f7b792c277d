/*
 * Keeps the rooms and variables of each domain in the store, so that all nodes check and change
 * one copy. Every operation is a Lua script that the store runs as one step: a change checks the
 * limits, writes the records, raises the domain's revision and publishes what it did on the
 * domain's channel. The C++ side builds the arguments and turns the reply into an answer or a
 * snapshot for the caller's callback, while RegistryChange::of reads the published steps on the
 * receiving nodes. The order of a record's fields is fixed in the writers, the readers and the
 * scripts alike, so a change to one must be made in all.
 */
#include "cluster/SharedRegistry.h"

#include <algorithm>

#include "cluster/FieldCodec.h"
#include "xml/XmlEscape.h"

namespace parlo::cluster {

namespace {

// Records: the fields of a room or a variable (FieldCodec.h), written by
// the node; the store puts the record's order in front when it keeps one.
//   room:     order, owner, isPrivate, isPermanent, password, maxUsers,
//             category, content, language, ownerIp, created
//   variable: order, owner, isPrivate, entry bytes, value, ownerIp, created
// A step of a change: kind, room, variable name ('' for a room), record.
const std::string kStoreFunctions = R"lua(
local function enc(s) s = tostring(s) return #s .. ':' .. s end
-- The first `upto` (nil: all) fields of a record.
local function fields(s, upto)
  local out, i = {}, 1
  while i <= #s and (not upto or #out < upto) do
    local colon = string.find(s, ':', i, true)
    if not colon then break end
    local n = tonumber(string.sub(s, i, colon - 1))
    table.insert(out, string.sub(s, colon + 1, colon + n))
    i = colon + 1 + n
  end
  return out
end
local function domainKey(domain, name) return 'parlo:{' .. domain .. '}:' .. name end
local function step(kind, room, name, record) return enc(kind) .. enc(room) .. enc(name) .. enc(record) end
local function stamped(domain, record) return enc(redis.call('INCR', domainKey(domain, 'order'))) .. record end
-- Numbers the change and publishes it on the domain's channel.
local function publishChange(domain, change, author, steps)
  local revision = redis.call('INCR', domainKey(domain, 'revision'))
  redis.call('PUBLISH', domainKey(domain, 'bus'), enc(-1) .. 'g' .. enc(revision) .. enc(domain) .. enc(change) ..
    enc(author) .. enc('') .. table.concat(steps))
  return revision
end
-- Deletes rooms: their records, the variables of `owner` (nil: none) in
-- them, and the places of the users in them, who are then in no room.
local function deleteRooms(domain, rooms, owner, steps)
  local roomsKey, gone = domainKey(domain, 'rooms'), {}
  for _, room in ipairs(rooms) do
    table.insert(steps, step('r', room, '', redis.call('HGET', roomsKey, room) or ''))
    redis.call('HDEL', roomsKey, room)
    gone[room] = true
    if owner then
      local variablesKey = domainKey(domain, 'variables:' .. room)
      local variables = redis.call('HGETALL', variablesKey)
      for i = 1, #variables, 2 do
        if fields(variables[i + 1], 2)[2] == owner then
          redis.call('HDEL', variablesKey, variables[i])
          table.insert(steps, step('v', room, variables[i], variables[i + 1]))
        end
      end
      if redis.call('EXISTS', variablesKey) == 0 then redis.call('SREM', domainKey(domain, 'variable-rooms'), room) end
    end
    redis.call('HDEL', domainKey(domain, 'room-users'), room)
  end
  local placesKey = domainKey(domain, 'user-rooms')
  local places = redis.call('HGETALL', placesKey)
  for i = 1, #places, 2 do
    if gone[places[i + 1]] then redis.call('HDEL', placesKey, places[i]) end
  end
end
-- The clean-up after a user who left: when it made three rooms or more in
-- its session, its rooms that are not permanent go, and when it made three
-- variables or more too, its variables in them. Its tallies go.
local function cleanUpAfter(domain, nick)
  local roomTallies, variableTallies = domainKey(domain, 'room-tallies'), domainKey(domain, 'variable-tallies')
  local roomsMade = tonumber(redis.call('HGET', roomTallies, nick) or '0')
  local variablesMade = tonumber(redis.call('HGET', variableTallies, nick) or '0')
  redis.call('HDEL', roomTallies, nick)
  redis.call('HDEL', variableTallies, nick)
  if roomsMade < 3 then return end
  local doomed = {}
  local rooms = redis.call('HGETALL', domainKey(domain, 'rooms'))
  for i = 1, #rooms, 2 do
    local f = fields(rooms[i + 1], 4)
    if f[2] == nick and f[4] ~= '1' then table.insert(doomed, {tonumber(f[1]), rooms[i]}) end
  end
  if #doomed == 0 then return end
  table.sort(doomed, function(a, b) return a[1] < b[1] end)
  local names, steps = {}, {}
  for _, d in ipairs(doomed) do table.insert(names, d[2]) end
  deleteRooms(domain, names, variablesMade >= 3 and nick or nil, steps)
  publishChange(domain, 'cleanUp', nick, steps)
end
-- What a room's variables hold: their count (those made by users), the
-- author's, their entries' bytes, their names.
local function variableTally(variablesKey, author)
  local t = {total = 0, mine = 0, bytes = 0, taken = {}}
  local entries = redis.call('HGETALL', variablesKey)
  for i = 1, #entries, 2 do
    local f = fields(entries[i + 1], 4)
    t.taken[entries[i]] = true
    t.bytes = t.bytes + tonumber(f[4])
    if f[2] ~= '' then
      t.total = t.total + 1
      if f[2] == author then t.mine = t.mine + 1 end
    end
  end
  return t
end
-- The code of a variable's creation in a room of tally `t`, in one
-- server's order of the checks; 0: it may be made, and the tally counts it.
local function variableVerdict(t, name, verdict, record, perUser, perRoom, bound)
  if verdict == 231 then return 231 end
  if t.mine >= tonumber(perUser) or t.total >= tonumber(perRoom) then return 232 end
  if verdict ~= 0 then return verdict end
  if t.taken[name] then return 234 end
  local bytes = tonumber(fields(record, 3)[3])
  if t.bytes + bytes > tonumber(bound) then return 235 end
  t.taken[name] = true
  t.total, t.mine, t.bytes = t.total + 1, t.mine + 1, t.bytes + bytes
  return 0
end
local function snapshot(domain)
  local variables = {}
  for _, room in ipairs(redis.call('SMEMBERS', domainKey(domain, 'variable-rooms'))) do
    local entries = redis.call('HGETALL', domainKey(domain, 'variables:' .. room))
    for i = 1, #entries, 2 do
      table.insert(variables, room)
      table.insert(variables, entries[i])
      table.insert(variables, entries[i + 1])
    end
  end
  return {tonumber(redis.call('GET', domainKey(domain, 'revision')) or '0'), redis.call('HGETALL', domainKey(domain, 'rooms')),
    variables}
end
)lua";

// ARGV: the domain, the number of rooms, each room's name and record, then
// each variable's room, name and record.
const std::string kSeedScript = kStoreFunctions + R"lua(
local domain = ARGV[1]
if redis.call('EXISTS', domainKey(domain, 'revision')) == 0 then
  redis.call('SET', domainKey(domain, 'revision'), 0)
  local rooms = tonumber(ARGV[2])
  for k = 3, 2 + 2 * rooms, 2 do redis.call('HSET', domainKey(domain, 'rooms'), ARGV[k], stamped(domain, ARGV[k + 1])) end
  for k = 3 + 2 * rooms, #ARGV, 3 do
    redis.call('HSET', domainKey(domain, 'variables:' .. ARGV[k]), ARGV[k + 1], stamped(domain, ARGV[k + 2]))
    redis.call('SADD', domainKey(domain, 'variable-rooms'), ARGV[k])
  end
end
return snapshot(domain)
)lua";

// Reads without writing anything. A domain the store knows nothing of gives revision 0 and two
// empty lists, which is still a valid snapshot.
const std::string kSnapshotScript = kStoreFunctions + "return snapshot(ARGV[1])\n";

// ARGV: the domain, the author, the room's name, the domain's limits of
// rooms per user and in all, the node's verdict, the room's record, '1' for
// a game, the variables' limits (per user, per room, bytes), then each
// variable's name, verdict and record. Answers {code} or {0, revision}.
const std::string kCreateRoomScript = kStoreFunctions + R"lua(
local domain, author, name = ARGV[1], ARGV[2], ARGV[3]
local roomsKey = domainKey(domain, 'rooms')
local mine, owned = 0, 0
local rooms = redis.call('HVALS', roomsKey)
for _, record in ipairs(rooms) do
  local owner = fields(record, 2)[2]
  if owner ~= '' then
    owned = owned + 1
    if owner == author then mine = mine + 1 end
  end
end
if mine >= tonumber(ARGV[4]) or owned >= tonumber(ARGV[5]) then return {102} end
if ARGV[6] ~= '0' then return {tonumber(ARGV[6])} end
if redis.call('HEXISTS', roomsKey, name) == 1 then return {104} end
local variablesKey = domainKey(domain, 'variables:' .. name)
local tally = variableTally(variablesKey, author)
local made, code = {}, 0
for k = 12, #ARGV, 3 do
  code = variableVerdict(tally, ARGV[k], tonumber(ARGV[k + 1]), ARGV[k + 2], ARGV[9], ARGV[10], ARGV[11])
  if code ~= 0 then break end
  table.insert(made, k)
end
-- A game marks both tallies once per variable made, whether or not it stays.
if #made > 0 then
  redis.call('HINCRBY', domainKey(domain, 'room-tallies'), author, #made)
  redis.call('HINCRBY', domainKey(domain, 'variable-tallies'), author, #made)
end
if code ~= 0 then return {code} end
local record = stamped(domain, ARGV[7])
redis.call('HSET', roomsKey, name, record)
local steps = {step('R', name, '', record)}
for _, k in ipairs(made) do
  local variable = stamped(domain, ARGV[k + 2])
  redis.call('HSET', variablesKey, ARGV[k], variable)
  redis.call('SADD', domainKey(domain, 'variable-rooms'), name)
  table.insert(steps, step('V', name, ARGV[k], variable))
end
if ARGV[8] ~= '1' then redis.call('HINCRBY', domainKey(domain, 'room-tallies'), author, 1) end
return {0, publishChange(domain, ARGV[8] == '1' and 'addRoomGame' or 'addRoom', author, steps)}
)lua";

// ARGV: the domain, the author, the room. Answers {code} or {0, revision}.
const std::string kDeleteRoomScript = kStoreFunctions + R"lua(
local record = redis.call('HGET', domainKey(ARGV[1], 'rooms'), ARGV[3])
if not record then return {111} end
local owner = fields(record, 2)[2]
if owner == '' or owner ~= ARGV[2] then return {112} end
local steps = {}
deleteRooms(ARGV[1], {ARGV[3]}, ARGV[2], steps)
return {0, publishChange(ARGV[1], 'delRoom', ARGV[2], steps)}
)lua";

// ARGV: the domain, the author, the room, the name, the node's verdict, the
// record, the limits (per user, per room, bytes). Answers {code} or {0,
// revision}; {-4} when the room is gone.
const std::string kCreateVariableScript = kStoreFunctions + R"lua(
local domain, author, room, name = ARGV[1], ARGV[2], ARGV[3], ARGV[4]
if redis.call('HEXISTS', domainKey(domain, 'rooms'), room) == 0 then return {-4} end
local variablesKey = domainKey(domain, 'variables:' .. room)
local code = variableVerdict(variableTally(variablesKey, author), name, tonumber(ARGV[5]), ARGV[6], ARGV[7], ARGV[8],
  ARGV[9])
if code ~= 0 then return {code} end
local record = stamped(domain, ARGV[6])
redis.call('HSET', variablesKey, name, record)
redis.call('SADD', domainKey(domain, 'variable-rooms'), room)
redis.call('HINCRBY', domainKey(domain, 'variable-tallies'), author, 1)
return {0, publishChange(domain, 'addVariable', author, {step('V', room, name, record)})}
)lua";

// ARGV: the domain, the author, the room, the name, the value, its entry's
// bytes, the room's bound. A change that does not grow the variable passes,
// also in a room over its bound. Answers {code} or {0, revision}.
const std::string kSetVariableScript = kStoreFunctions + R"lua(
local variablesKey = domainKey(ARGV[1], 'variables:' .. ARGV[3])
local record = redis.call('HGET', variablesKey, ARGV[4])
if not record then return {221} end
local f = fields(record)
local before, after = tonumber(f[4]), tonumber(ARGV[6])
if after > before then
  local total = 0
  for _, r in ipairs(redis.call('HVALS', variablesKey)) do total = total + tonumber(fields(r, 4)[4]) end
  if total - before + after > tonumber(ARGV[7]) then return {235} end
end
f[4], f[5] = ARGV[6], ARGV[5]
local out = {}
for _, x in ipairs(f) do table.insert(out, enc(x)) end
record = table.concat(out)
redis.call('HSET', variablesKey, ARGV[4], record)
return {0, publishChange(ARGV[1], 'setVariable', ARGV[2], {step('V', ARGV[3], ARGV[4], record)})}
)lua";

// ARGV: the domain, the author, the room, the name. Answers {code} or {0,
// revision}.
const std::string kDeleteVariableScript = kStoreFunctions + R"lua(
local variablesKey = domainKey(ARGV[1], 'variables:' .. ARGV[3])
local record = redis.call('HGET', variablesKey, ARGV[4])
if not record then return {241} end
local owner = fields(record, 2)[2]
if owner == '' or owner ~= ARGV[2] then return {242} end
redis.call('HDEL', variablesKey, ARGV[4])
if redis.call('EXISTS', variablesKey) == 0 then redis.call('SREM', domainKey(ARGV[1], 'variable-rooms'), ARGV[3]) end
return {0, publishChange(ARGV[1], 'delVariable', ARGV[2], {step('v', ARGV[3], ARGV[4], record)})}
)lua";

// The scripts compare flags with '1' as text, and the readers below take anything but "1" for
// false.
std::string flag(bool on) { return on ? "1" : "0"; }

// The record as the node sends it, without its order. The script's stamped() puts that in front,
// so the owner is the first field here and the second in the store. A permanent, public room of
// ann starts as 3:ann1:01:1.
std::string roomRecord(const TRoom& r) {
  std::string out;
  // This sequence is the stored format. The scripts pick fields by position, such as the owner as
  // the second and isPermanent as the fourth of a stamped record, so a new field can only go at
  // the end without touching them.
  for (const std::string& field : {r.ownerNickName, flag(r.isPrivate), flag(r.isPermanent), r.password,
                                   std::to_string(r.maxUsers), r.category, r.content, r.language, r.ownerIp, r.created})
    appendField(out, field);
  return out;
}

// `bytes` is what the variable counts towards its room's bound. It is stored beside the value so
// that the scripts can add up a room without measuring each entry. variableVerdict reads it as the
// third field of the unstamped record, variableTally as the fourth of the stored one.
std::string variableRecord(const TVariable& v, size_t bytes) {
  std::string out;
  for (const std::string& field :
       {v.ownerNickName, flag(v.isPrivate), std::to_string(bytes), v.value, v.ownerIp, v.created})
    appendField(out, field);
  return out;
}

// The fields of a stored record; false when it has fewer than `count`.
bool readFields(std::string_view record, std::vector<std::string_view>& fields, size_t count) {
  // The views point into the record's own bytes, so they are good only as long as the text behind
  // `record` is.
  fields.clear();
  std::string_view field;
  while (fields.size() < count && takeField(record, field)) fields.push_back(field);
  // A broken field ends the loop early and so fails here. Fields beyond `count` are not looked at,
  // so a longer record still reads.
  return fields.size() == count;
}

// A stored room (its order first); false for a record it cannot read.
bool readRoom(std::string_view record, TRoom& room, int64_t& order) {
  std::vector<std::string_view> f;
  int64_t maxUsers = 0;
  // All checks come before the first assignment, so a refused record leaves `room` as the caller
  // filled it. RegistryChange::of relies on this when it drops a room by its name alone.
  if (!readFields(record, f, 11) || !readNumber(f[0], order) || !readNumber(f[5], maxUsers)) return false;
  room.ownerNickName = f[1];
  room.isPrivate = f[2] == "1";
  room.isPermanent = f[3] == "1";
  room.password = f[4];
  room.maxUsers = static_cast<int32_t>(maxUsers);
  room.category = f[6];
  room.content = f[7];
  room.language = f[8];
  room.ownerIp = f[9];
  room.created = f[10];
  return true;
}

bool readVariable(std::string_view record, TVariable& variable, int64_t& order) {
  std::vector<std::string_view> f;
  // The fourth field, the entry's bytes, is required but not copied: only the scripts use it.
  if (!readFields(record, f, 7) || !readNumber(f[0], order)) return false;
  variable.ownerNickName = f[1];
  variable.isPrivate = f[2] == "1";
  variable.value = f[4];
  variable.ownerIp = f[5];
  variable.created = f[6];
  return true;
}

// The records in the order they were made.
template <class Record>
std::vector<Record> inOrder(std::vector<std::pair<int64_t, Record>> ordered) {
  // The store's hashes keep no order, so the number in front of each record restores it. Numbers
  // come from one counter per domain and do not repeat, so an unstable sort gives one result.
  // Setting a variable keeps its number and with it its place.
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Record> records;
  records.reserve(ordered.size());
  for (auto& [order, record] : ordered) records.push_back(std::move(record));
  return records;
}

std::optional<RegistrySnapshot> snapshotOf(const std::string& domain, const StoreReply& reply) {
  // Anything but the script's three-part answer, such as an error, becomes nullopt, so that the
  // caller can tell a failed request from a domain that is empty.
  if (reply.type != StoreReply::Type::Array || reply.elements.size() != 3 ||
      reply.elements[0].type != StoreReply::Type::Integer)
    return std::nullopt;
  // The script reads the revision and the records in one step, so a snapshot of revision 7 already
  // holds the changes numbered up to 7, and the next to apply is 8.
  RegistrySnapshot snapshot{domain, reply.elements[0].integer, {}, {}};
  std::vector<std::pair<int64_t, TRoom>> rooms;
  const auto& roomEntries = reply.elements[1].elements;
  // The reply lists name, record, name, record, and so on: two rooms are four elements, read at 0
  // and 2. The bound leaves out a name without a record.
  for (size_t i = 0; i + 1 < roomEntries.size(); i += 2) {
    TRoom room;
    int64_t order = 0;
    // Domain and name are not in the record: they come from the store's key and the hash field.
    room.domainName = domain;
    room.name = roomEntries[i].text;
    // A record that cannot be read is left out, and the rest of the snapshot still stands.
    if (readRoom(roomEntries[i + 1].text, room, order)) rooms.emplace_back(order, std::move(room));
  }
  std::vector<std::pair<int64_t, TVariable>> variables;
  const auto& variableEntries = reply.elements[2].elements;
  // Here each entry takes three elements: room, variable name, record. With six elements the loop
  // reads at 0 and 3.
  for (size_t i = 0; i + 2 < variableEntries.size(); i += 3) {
    TVariable variable;
    int64_t order = 0;
    variable.domainName = domain;
    variable.roomName = variableEntries[i].text;
    variable.name = variableEntries[i + 1].text;
    if (readVariable(variableEntries[i + 2].text, variable, order))
      variables.emplace_back(order, std::move(variable));
  }
  snapshot.rooms = inOrder(std::move(rooms));
  snapshot.variables = inOrder(std::move(variables));
  return snapshot;
}

// A reply of {0, 12} becomes code 0 with revision 12, and {104} becomes code 104 with revision 0.
// A refusal is thus an answer too; nullopt means that no usable reply came.
std::optional<ChangeAnswer> changeAnswerOf(const StoreReply& reply) {
  if (reply.type != StoreReply::Type::Array || reply.elements.empty() ||
      reply.elements[0].type != StoreReply::Type::Integer)
    return std::nullopt;
  ChangeAnswer answer{reply.elements[0].integer, 0};
  if (answer.code == 0 && reply.elements.size() == 2) answer.revision = reply.elements[1].integer;
  return answer;
}

}  // namespace

// Reads a change as a whole or not at all: one step that cannot be read makes the result nullopt,
// so that no node applies half of a change.
std::optional<RegistryChange> RegistryChange::of(const BusMessage& message) {
  if (message.kind != BusMessage::Kind::Registry) return std::nullopt;
  RegistryChange change{message.domain, message.sequence, message.target, message.skip, {}};
  std::string_view rest(message.frame), kind, room, name, record;
  // The frame has no count of its steps, so they are read until nothing is left. The step that
  // puts the room lobby starts as 1:R5:lobby0: with the record as its fourth field. The empty
  // third field is there because a room has no variable name.
  while (!rest.empty()) {
    if (!takeField(rest, kind) || !takeField(rest, room) || !takeField(rest, name) || !takeField(rest, record) ||
        kind.size() != 1)
      return std::nullopt;
    RegistryStep step;
    // The letter is cast unchecked; one that matches none of the four kinds ends in the default
    // case, which refuses the message.
    step.kind = static_cast<RegistryStep::Kind>(kind[0]);
    int64_t order = 0;
    switch (step.kind) {
      case RegistryStep::Kind::PutRoom:
      case RegistryStep::Kind::DropRoom:
        step.room.domainName = message.domain;
        step.room.name = room;
        // A put needs a readable record, but a drop does not: deleteRooms sends an empty one when
        // the store no longer had the room, and the name is enough to remove it. When the record
        // is there, the step also carries what the room last held.
        if (!readRoom(record, step.room, order) && step.kind == RegistryStep::Kind::PutRoom) return std::nullopt;
        break;
      case RegistryStep::Kind::PutVariable:
      case RegistryStep::Kind::DropVariable:
        step.variable.domainName = message.domain;
        step.variable.roomName = room;
        step.variable.name = name;
        // As with rooms, the name and room identify a dropped variable, and its last contents are
        // filled in when they can be read.
        if (!readVariable(record, step.variable, order) && step.kind == RegistryStep::Kind::PutVariable)
          return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    change.steps.push_back(std::move(step));
  }
  return change;
}

// The text to put in front of another script that needs these helpers, such as cleanUpAfter. They
// are Lua locals, so they exist only within the script they are sent with.
const std::string& SharedRegistry::storeFunctions() { return kStoreFunctions; }

// Each of the scripts carries the full text of the shared helpers, so an edit to kStoreFunctions
// reaches all of them.
SharedRegistry::SharedRegistry(StoreLink& link)
    : link_(link),
      seedScript_(kSeedScript),
      snapshotScript_(kSnapshotScript),
      createRoomScript_(kCreateRoomScript),
      deleteRoomScript_(kDeleteRoomScript),
      createVariableScript_(kCreateVariableScript),
      setVariableScript_(kSetVariableScript),
      deleteVariableScript_(kDeleteVariableScript) {}

// Every joining node calls this, but the script writes only while the domain has no revision key,
// and sets that key first. As the store runs scripts one at a time, two nodes that join together
// cannot both seed: the second gets the first one's data as its snapshot. Records are numbered in
// the order given here, so the configured order is kept.
void SharedRegistry::seed(const std::string& domain, const std::vector<TRoom>& rooms,
                          const std::vector<TVariable>& variables, SnapshotDone done) {
  // The "0" holds the place of the room count, known only after the loop. The script needs it to
  // find where the variables begin: with two rooms, these take arguments 3 to 6 and the variables
  // start at 7.
  std::vector<std::string> args{domain, "0"};
  size_t roomCount = 0;
  for (const TRoom& room : rooms) {
    // The lists may cover several domains, as ClusterNode passes the same ones for each, so the
    // rooms of others must be neither sent nor counted.
    if (room.domainName != domain) continue;
    args.push_back(room.name);
    args.push_back(roomRecord(room));
    ++roomCount;
  }
  args[1] = std::to_string(roomCount);
  for (const TVariable& variable : variables) {
    if (variable.domainName != domain) continue;
    args.push_back(variable.roomName);
    args.push_back(variable.name);
    // The size is worked out here because the script only adds up stored numbers. Name and value
    // both count, not the value alone.
    args.push_back(variableRecord(variable, xml::elementSize(variable.name, variable.value)));
  }
  // The key list stays empty, as the scripts build their keys from the domain. Its braces in each
  // key are a Redis hash tag, which keeps all keys of a domain in one slot.
  seedScript_.run(link_, {}, args,
                  [domain, done = std::move(done)](const StoreReply& reply) { done(snapshotOf(domain, reply)); });
}

// Gives the same form of answer as seed but leaves an unseeded domain unseeded.
void SharedRegistry::snapshot(const std::string& domain, SnapshotDone done) {
  snapshotScript_.run(link_, {}, {domain},
                      [domain, done = std::move(done)](const StoreReply& reply) { done(snapshotOf(domain, reply)); });
}

// The script checks in a fixed order, and the first refusal is the answer: the room limits (102),
// the node's own verdict, a name in use (104), then each variable in turn. An author at the limit
// therefore gets 102 even when the node found another fault. Rooms without an owner count towards
// neither limit. If a variable is refused, no room is written, but the variables accepted before
// it still count in the author's tallies.
void SharedRegistry::createRoom(const RoomCreation& c, ChangeDone done) {
  // The script reads these by position and expects the first variable at argument 12, right after
  // these eleven. Another fixed argument would have to move that start too.
  std::vector<std::string> args{c.room.domainName,
                                c.room.ownerNickName,
                                c.room.name,
                                std::to_string(c.maxRoomsPerUser),
                                std::to_string(c.maxRooms),
                                std::to_string(c.localVerdict),
                                roomRecord(c.room),
                                flag(c.game),
                                std::to_string(c.variableLimits.perUser),
                                std::to_string(c.variableLimits.perRoom),
                                std::to_string(c.variableLimits.bytes)};
  // Three arguments for each variable, checked in this order against a running tally, so that an
  // earlier one takes up room that a later one may then lack.
  for (const VariableCreation& v : c.variables) {
    args.push_back(v.variable.name);
    args.push_back(std::to_string(v.localVerdict));
    args.push_back(variableRecord(v.variable, v.bytes));
  }
  createRoomScript_.run(link_, {}, args,
                        [done = std::move(done)](const StoreReply& reply) { done(changeAnswerOf(reply)); });
}

// Answers 111 when there is no such room and 112 when the author does not own it; a room without
// an owner cannot be deleted this way. The author's variables in the room go with it, and its
// users are then in no room. Variables of others stay in the store and count again if a room of
// that name is created.
void SharedRegistry::deleteRoom(const std::string& domain, const std::string& room, const std::string& author,
                                ChangeDone done) {
  deleteRoomScript_.run(link_, {}, {domain, author, room},
                        [done = std::move(done)](const StoreReply& reply) { done(changeAnswerOf(reply)); });
}

// Answers -4 when the room has gone meanwhile. Otherwise a local verdict of 231 comes first, then
// the count limits (232), any other local verdict, a name in use (234) and last the bytes (235).
// With a bound of 1000 and 950 in use, an entry of 50 still fits and one of 51 does not.
void SharedRegistry::createVariable(const VariableCreation& c, const VariableLimits& limits, ChangeDone done) {
  const TVariable& v = c.variable;
  createVariableScript_.run(
      link_, {},
      {v.domainName, v.ownerNickName, v.roomName, v.name, std::to_string(c.localVerdict), variableRecord(v, c.bytes),
       std::to_string(limits.perUser), std::to_string(limits.perRoom), std::to_string(limits.bytes)},
      [done = std::move(done)](const StoreReply& reply) { done(changeAnswerOf(reply)); });
}

// Answers 221 for an unknown variable. Only growth is checked against the bound: in a room holding
// 900 bytes, growing an entry from 100 to 250 gives 900 - 100 + 250 = 1050, which a bound of 1000
// refuses with 235. The script replaces just the bytes and the value, so owner, order and creation
// time stay. The author is only named in the published change.
void SharedRegistry::setVariable(const std::string& domain, const std::string& room, const std::string& name,
                                 const std::string& value, size_t bytes, const std::string& author, size_t bound,
                                 ChangeDone done) {
  // The value comes before its bytes here, while the stored record has the bytes first; the script
  // swaps them as it writes.
  setVariableScript_.run(link_, {},
                         {domain, author, room, name, value, std::to_string(bytes), std::to_string(bound)},
                         [done = std::move(done)](const StoreReply& reply) { done(changeAnswerOf(reply)); });
}

// Answers 241 for an unknown variable and 242 when the author does not own it. When the room's
// last variable goes, the script also takes the room out of the set that snapshots walk through.
// The author's tally is not lowered, since it counts what was made, not what is left.
void SharedRegistry::deleteVariable(const std::string& domain, const std::string& room, const std::string& name,
                                    const std::string& author, ChangeDone done) {
  deleteVariableScript_.run(link_, {}, {domain, author, room, name},
                            [done = std::move(done)](const StoreReply& reply) { done(changeAnswerOf(reply)); });
}

}  // namespace parlo::cluster
