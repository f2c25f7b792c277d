#pragma once
// Creation of client-made rooms and variables: the checks against the
// domain's limits and the insertion, done as one step under the registry lock;
// and the owner's check and erasure when one is deleted.
//
// Threads: any connection thread. The plain forms take the registry lock
// exclusive themselves; the "...Locked" forms expect the caller to hold it
// exclusive (so that several creations and a roll-back can be one step).
// None of them logs or touches the contexts lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cluster/SharedRegistry.h"
#include "core/ErrorCodes.h"
#include "socket/ActionTable.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

struct NewVariable {
  std::string domainName;
  std::string roomName;
  std::string nickName;  // the creator: becomes ownerNickName
  std::string peerIp;    // becomes ownerIp
  std::string name;
  std::string value;
  bool isPrivate = false;
};

struct NewRoom {
  std::string domainName;
  std::string name;
  std::string password;
  std::string nickName;  // the creator: becomes ownerNickName
  std::string peerIp;    // becomes ownerIp
  std::string category;
  std::string content;
  std::string language;
  bool isPrivate = false;
  int32_t maxUsers = 0;
  bool isPermanent = false;
};

// Ok, or the code of the first failing check: VariablesNotAllowed (domain
// unknown or no variables per user), VariableLimitReached (the user's or the
// room's limit), VariableNameInvalid (name length, or not usable as an XML
// element name), VariableNameTaken (name taken in the room),
// RoomVariablesTooLarge (the room's variables would pass their size bound).
ErrorCode createVariable(SocketParts& m, const NewVariable& v);
ErrorCode createVariableLocked(SocketParts& m, const NewVariable& v) REQUIRES(m.registries.registryLock);

// The size bound of a room's variables: the bytes of their entries as
// variableList writes them ("<name>value</name>", the value escaped), all of
// the room's variables counted, private and configured ones too. A quarter of
// a connection's send queue, so that a member's list always fits into its
// queue, also when the queue holds the traffic of a busy room.
size_t roomVariablesBound(SocketParts& m);
// The bytes of one variable's entry.
size_t variableEntryBytes(std::string_view name, std::string_view value);
// The bytes of the entries of all variables of one room; the caller holds the
// registry lock.
size_t roomVariableBytesLocked(SocketParts& m, const std::string& domainName, const std::string& roomName)
    REQUIRES_SHARED(m.registries.registryLock);

// Ok, or RoomsNotAllowed (domain unknown or no rooms per user),
// RoomLimitReached (the user's or the domain's limit), RoomNameLength,
// RoomNameTaken (in the domain).
ErrorCode createRoom(SocketParts& m, const NewRoom& r);
ErrorCode createRoomLocked(SocketParts& m, const NewRoom& r) REQUIRES(m.registries.registryLock);

// The records of a new variable and a new room (dated now).
TVariable variableOf(SocketParts& m, const NewVariable& v);
TRoom roomOf(SocketParts& m, const NewRoom& r);

// A node of a cluster, where the store checks the limits over the
// cluster's rooms and variables (cluster/SharedRegistry.h): what it needs,
// and what the node finds itself as verdicts. The limits of the domain's
// room variables, or nullopt when it allows none (VariablesNotAllowed).
std::optional<cluster::VariableLimits> sharedVariableLimits(SocketParts& m, const std::string& domainName);
// `allowed`: the domain allows variables.
cluster::VariableCreation sharedVariableCreation(SocketParts& m, const NewVariable& v, bool allowed);
// nullopt when the domain allows no rooms (RoomsNotAllowed).
std::optional<cluster::RoomCreation> sharedRoomCreation(SocketParts& m, const NewRoom& r);
// Holds the request's answer until the store has made or refused its
// change; a change made is answered once this node has applied it, so that
// the author's next message sees it.
cluster::SharedRegistry::ChangeDone answerSharedChange(const ActionRequest& r);

// What deleting a client-made room or variable found: whether an entry
// matched, and whether the sender had made it, which erased it.
struct OwnedErase {
  bool found = false;
  bool removed = false;
  bool wasPrivate = false;  // of the erased entry
};

// Erases the first entry `matches` accepts that `ownerNickName` made (an
// entry of the configuration has no owner); the caller holds the registry
// lock exclusive. `entries`: the registry's rooms or variables.
template <class Entries, class Matches>
OwnedErase eraseOwnedLocked(Entries& entries, Matches&& matches, const std::string& ownerNickName) {
  OwnedErase result;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!matches(*it)) continue;
    result.found = true;
    if (!it->ownerNickName.empty() && it->ownerNickName == ownerNickName) {
      result.wasPrivate = it->isPrivate;
      entries.erase(it);
      result.removed = true;
      break;
    }
  }
  return result;
}

// The user limit a new room gets: 0 and anything above 50 become 50.
int32_t newRoomMaxUsers(int32_t requested);

// True when `name` is a well-formed XML element name. Variable names are
// written as element names into other clients' messages, so a name that is
// not one would let a client send them malformed or forged markup. Bytes
// above 127 are accepted as name characters (texts are passed on as bytes).
bool isXmlElementName(std::string_view name);

}  // namespace parlo::socket
