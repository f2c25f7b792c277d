#pragma once
// The cluster's rooms and room variables, kept in the shared store so that
// their names and limits hold across the nodes; each node keeps a copy in
// its registries, which it changes only as the store tells it.
//
// Every change is one script: it checks the limits against the store's
// rooms and variables, makes the change, numbers it with the domain's next
// revision and publishes its steps on the domain's channel (a Registry
// message, ClusterBus.h), all in one step. Every node, the author's too,
// applies the changes in revision order from the channel; a node that
// misses one (a gap in the revisions) reloads the domain from the store.
// The author's answer waits until its node has applied the change, so that
// its next message sees it.
//
// Keys, per domain (StoreKeys.h): parlo:{domain}:rooms (room name -> room
// record), parlo:{domain}:variables:{room} (variable name -> variable
// record), parlo:{domain}:variable-rooms (the rooms that have variables),
// parlo:{domain}:revision, parlo:{domain}:order (the count of records
// made: a record's first field, which orders the lists as one server's
// insertion order), and parlo:{domain}:room-tallies and
// parlo:{domain}:variable-tallies (nickname -> rooms and variables made in
// its session, read by the clean-up after a user who leaves). The first node
// to find a domain without a revision seeds it from its configuration.
//
// Threads: any thread calls; the callbacks run on the store link's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cluster/ClusterBus.h"
#include "cluster/StoreLink.h"
#include "cluster/StoreScript.h"
#include "core/Model.h"

namespace parlo::cluster {

// A domain's rooms and variables as the store holds them, in the order they
// were made.
struct RegistrySnapshot {
  std::string domain;
  int64_t revision = 0;
  std::vector<TRoom> rooms;
  std::vector<TVariable> variables;
};

// One step of a change.
struct RegistryStep {
  enum class Kind : char { PutRoom = 'R', DropRoom = 'r', PutVariable = 'V', DropVariable = 'v' };
  Kind kind = Kind::PutRoom;
  TRoom room;          // PutRoom; DropRoom: the room as it was
  TVariable variable;  // PutVariable; DropVariable: the variable as it was
};

// A change of a domain's rooms and variables, as published.
struct RegistryChange {
  std::string domain;
  int64_t revision = 0;
  // "addRoom", "addRoomGame", "delRoom", "cleanUp" (the rooms of a user who
  // left), "addVariable", "setVariable", "delVariable".
  std::string name;
  std::string author;  // the nickname whose action (or leave) made it
  std::vector<RegistryStep> steps;

  // nullopt for a message that is no readable change.
  static std::optional<RegistryChange> of(const BusMessage& message);
};

// The store's answer to a change: a code (0 when made), and the revision
// the author's node must have applied before it answers (0: nothing to wait
// for).
struct ChangeAnswer {
  long long code = 0;
  int64_t revision = 0;
};

// The limits of a room's variables (RegistryOps.h).
struct VariableLimits {
  int64_t perUser = 0;
  int64_t perRoom = 0;
  size_t bytes = 0;  // the room's bound
};

// A variable to be made. `localVerdict`: what the node found itself, 0 or
// VariablesNotAllowed (231) or VariableNameInvalid (233); the store puts
// them in one server's order among its own checks.
struct VariableCreation {
  TVariable variable;
  size_t bytes = 0;  // its entry's size
  int localVerdict = 0;
};

struct RoomCreation {
  TRoom room;  // ownerNickName: the author
  int64_t maxRoomsPerUser = 0;
  int64_t maxRooms = 0;
  int localVerdict = 0;  // 0 or RoomNameLength (103)
  bool game = false;
  std::vector<VariableCreation> variables;  // a game's
  VariableLimits variableLimits;
};

class SharedRegistry {
 public:
  explicit SharedRegistry(StoreLink& link);

  using SnapshotDone = std::function<void(std::optional<RegistrySnapshot>)>;
  // Seeds the domain with `rooms` and `variables` (the configured ones) when
  // the store has none of it yet, then answers its snapshot.
  void seed(const std::string& domain, const std::vector<TRoom>& rooms, const std::vector<TVariable>& variables,
            SnapshotDone done);
  void snapshot(const std::string& domain, SnapshotDone done);

  // nullopt when the store could not be asked.
  using ChangeDone = std::function<void(std::optional<ChangeAnswer>)>;
  void createRoom(const RoomCreation& creation, ChangeDone done);
  void deleteRoom(const std::string& domain, const std::string& room, const std::string& author, ChangeDone done);
  void createVariable(const VariableCreation& creation, const VariableLimits& limits, ChangeDone done);
  void setVariable(const std::string& domain, const std::string& room, const std::string& name,
                   const std::string& value, size_t bytes, const std::string& author, size_t bound, ChangeDone done);
  void deleteVariable(const std::string& domain, const std::string& room, const std::string& name,
                      const std::string& author, ChangeDone done);

  // The scripts' shared Lua functions, which the scripts of SharedUsers use
  // too: cleanUpAfter(domain, nickname), the clean-up after a user who left.
  static const std::string& storeFunctions();

 private:
  StoreLink& link_;
  const StoreScript seedScript_, snapshotScript_, createRoomScript_, deleteRoomScript_, createVariableScript_,
      setVariableScript_, deleteVariableScript_;
};

}  // namespace parlo::cluster
