#include "actions/RegistryOps.h"

#include <shared_mutex>

#include "registry/RegistryLocks.h"
#include "socket/HeldAnswer.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {
constexpr size_t kMinNameLength = 4;
constexpr size_t kMaxNameLength = 25;
constexpr int32_t kMaxRoomUsers = 50;

// Counts bytes, not characters: three characters of two bytes each make 6 and pass the minimum of
// 4.
bool nameLengthOk(std::string_view name) { return name.size() >= kMinNameLength && name.size() <= kMaxNameLength; }

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then
// compare as negative.
bool isNameStartByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameByte(unsigned char c) { return isNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The first domain of that name that passes `allows`, or nullptr. Walks
// `domains` in order; the caller holds the registry lock.
template <class Allows>
const TDomain* findDomain(SocketParts& m, const std::string& name, Allows allows)
    REQUIRES_SHARED(m.registries.registryLock) {
  // A domain of the right name that fails `allows` does not end the walk; a later one of the same
  // name can still match. The pointer returned refers into the registry and is valid only while
  // the lock is held.
  for (const TDomain& d : m.registries.domains) {
    if (d.name == name && allows(d)) return &d;
  }
  return nullptr;
}
}  // namespace

bool isXmlElementName(std::string_view name) {
  // The empty test must come first, as name[0] needs at least one byte. Digits, '-' and '.' may
  // follow but not start a name: "a1" passes, "1a" does not.
  if (name.empty() || !isNameStartByte(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name.substr(1))
    if (!isNameByte(static_cast<unsigned char>(c))) return false;
  return true;
}

size_t roomVariablesBound(SocketParts& m) { return m.socketServer.tcpServer().sendQueueLimit() / 4; }

size_t variableEntryBytes(std::string_view name, std::string_view value) {
  return xml::elementSize(name, value);
}

size_t roomVariableBytesLocked(SocketParts& m, const std::string& domainName, const std::string& roomName) {
  size_t bytes = 0;
  for (const TVariable& x : m.registries.variables)
    if (x.domainName == domainName && x.roomName == roomName) bytes += variableEntryBytes(x.name, x.value);
  return bytes;
}

int32_t newRoomMaxUsers(int32_t requested) {
  return requested == 0 || requested > kMaxRoomUsers ? kMaxRoomUsers : requested;
}

TVariable variableOf(SocketParts& m, const NewVariable& v) {
  TVariable created;
  created.domainName = v.domainName;
  created.roomName = v.roomName;
  created.name = v.name;
  created.isPrivate = v.isPrivate;
  created.value = v.value;
  created.ownerNickName = v.nickName;
  created.ownerIp = v.peerIp;
  created.created = formatDateTime(m.clock.nowDateTime());
  return created;
}

TRoom roomOf(SocketParts& m, const NewRoom& r) {
  TRoom created;
  created.domainName = r.domainName;
  created.name = r.name;
  created.password = r.password;
  created.isPrivate = r.isPrivate;
  created.maxUsers = newRoomMaxUsers(r.maxUsers);
  created.category = r.category;
  created.content = r.content;
  created.language = r.language;
  created.isPermanent = r.isPermanent;
  created.ownerNickName = r.nickName;
  created.ownerIp = r.peerIp;
  created.created = formatDateTime(m.clock.nowDateTime());
  return created;
}

std::optional<cluster::VariableLimits> sharedVariableLimits(SocketParts& m, const std::string& domainName) {
  RegistryReadLock lock(m.registries);
  const TDomain* domain = findDomain(m, domainName, [](const TDomain& d) { return d.maxVariablesPerUser > 0; });
  if (!domain) return std::nullopt;
  return cluster::VariableLimits{domain->maxVariablesPerUser, domain->maxVariables, roomVariablesBound(m)};
}

cluster::VariableCreation sharedVariableCreation(SocketParts& m, const NewVariable& v, bool allowed) {
  ErrorCode verdict = !allowed                                               ? ErrorCode::VariablesNotAllowed
                      : !nameLengthOk(v.name) || !isXmlElementName(v.name) ? ErrorCode::VariableNameInvalid
                                                                           : ErrorCode::Ok;
  return {variableOf(m, v), variableEntryBytes(v.name, v.value), static_cast<int>(verdict)};
}

std::optional<cluster::RoomCreation> sharedRoomCreation(SocketParts& m, const NewRoom& r) {
  cluster::RoomCreation creation;
  {
    RegistryReadLock lock(m.registries);
    const TDomain* domain = findDomain(m, r.domainName, [](const TDomain& d) { return d.maxRoomsPerUser > 0; });
    if (!domain) return std::nullopt;
    creation.maxRoomsPerUser = domain->maxRoomsPerUser;
    creation.maxRooms = domain->maxRooms;
  }
  creation.room = roomOf(m, r);
  creation.localVerdict = nameLengthOk(r.name) ? 0 : static_cast<int>(ErrorCode::RoomNameLength);
  return creation;
}

cluster::SharedRegistry::ChangeDone answerSharedChange(const ActionRequest& r) {
  return [held = HeldAnswer(r), domain = r.sender.domainName](std::optional<cluster::ChangeAnswer> answer) {
    if (!answer) return held.send(held.answer(ErrorCode::StoreOutOfReach));
    const ErrorCode code = static_cast<ErrorCode>(answer->code);
    if (answer->revision == 0) return held.send(held.answer(code));
    held.parts().socketServer.registrySync.whenApplied(domain, answer->revision,
                                                       [held, code] { held.send(held.answer(code)); });
  };
}

ErrorCode createVariableLocked(SocketParts& m, const NewVariable& v) {
  const TDomain* domain = findDomain(m, v.domainName, [](const TDomain& d) { return d.maxVariablesPerUser > 0; });
  if (!domain) return ErrorCode::VariablesNotAllowed;

  int32_t roomTotal = 0, userCount = 0;
  size_t roomBytes = 0;
  bool nameTaken = false;
  for (const TVariable& x : m.registries.variables) {
    if (x.domainName == v.domainName && x.roomName == v.roomName) {
      roomBytes += variableEntryBytes(x.name, x.value);
      if (!x.ownerNickName.empty()) {
        ++roomTotal;
        if (x.ownerNickName == v.nickName) ++userCount;
      }
      if (x.name == v.name) nameTaken = true;
    }
  }
  if (userCount >= domain->maxVariablesPerUser || roomTotal >= domain->maxVariables) return ErrorCode::VariableLimitReached;
  if (!nameLengthOk(v.name) || !isXmlElementName(v.name)) return ErrorCode::VariableNameInvalid;
  if (nameTaken) return ErrorCode::VariableNameTaken;
  if (roomBytes + variableEntryBytes(v.name, v.value) > roomVariablesBound(m)) return ErrorCode::RoomVariablesTooLarge;

  m.registries.variables.push_back(variableOf(m, v));
  return ErrorCode::Ok;
}

ErrorCode createVariable(SocketParts& m, const NewVariable& v) {
  // Held over both the checks and the insertion; otherwise two threads could each pass the checks
  // and together exceed a limit or use one name twice.
  RegistryWriteLock lock(m.registries);
  return createVariableLocked(m, v);
}

ErrorCode createRoomLocked(SocketParts& m, const NewRoom& r) {
  const TDomain* domain = findDomain(m, r.domainName, [](const TDomain& d) { return d.maxRoomsPerUser > 0; });
  if (!domain) return ErrorCode::RoomsNotAllowed;

  int32_t domainTotal = 0, userCount = 0;
  bool nameTaken = false;
  for (const TRoom& x : m.registries.rooms) {
    if (x.domainName == r.domainName) {
      if (!x.ownerNickName.empty()) {
        ++domainTotal;
        if (x.ownerNickName == r.nickName) ++userCount;
      }
      if (x.name == r.name) nameTaken = true;
    }
  }
  if (userCount >= domain->maxRoomsPerUser || domainTotal >= domain->maxRooms) return ErrorCode::RoomLimitReached;
  if (!nameLengthOk(r.name)) return ErrorCode::RoomNameLength;
  if (nameTaken) return ErrorCode::RoomNameTaken;

  m.registries.rooms.push_back(roomOf(m, r));
  return ErrorCode::Ok;
}

ErrorCode createRoom(SocketParts& m, const NewRoom& r) {
  RegistryWriteLock lock(m.registries);
  return createRoomLocked(m, r);
}

}  // namespace parlo::socket
