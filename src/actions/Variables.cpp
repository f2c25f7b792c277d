// Room variables: variableList, getVariable, setVariable, addVariable, delVariable.
//
// Every action answers NotInRoom ("-4") when the sender is in no room. The
// registry lock is held (shared for reads, exclusive for changes) only for
// the registry work and released before the contexts lock is taken for the
// notices. On a node of a cluster the store checks and makes the changes
// (cluster/SharedRegistry.h), and every node applies them with their
// notices (RegistrySync.h); the reads read this node's copy.
#include <shared_mutex>

#include "actions/Actions.h"
#include "actions/RegistryOps.h"
#include "log/LogEscape.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/RegistryNotices.h"
#include "socket/SocketParts.h"
#include "xml/XmlValues.h"

namespace parlo::socket {

namespace {
bool inSenderRoom(const TVariable& v, const ClientView& sender) {
  return v.domainName == sender.domainName && v.roomName == sender.room;
}
}  // namespace

std::optional<Answer> actionVariableList(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  std::string entries, failure;
  int count = 0;
  {
    RegistryReadLock lock(m.registries);
    try {
      for (const TVariable& v : m.registries.variables) {
        if (!v.isPrivate && inSenderRoom(v, r.sender)) {
          appendVariableEntry(entries, v.name, v.value);
          ++count;
        }
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) m.log.logError("actionVariableList: " + log::escapeLogText(failure));
  return r.answer(count == 0 ? ErrorCode::NoPublicVariables : ErrorCode::Ok)
      .data({{"variableCount", std::to_string(count)}}, entries);
}

std::optional<Answer> actionVariableGet(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element;
  std::string name = e.attribute("name").value();
  if (name.empty()) return r.answer(ErrorCode::GetVariableNoName);
  std::string entry;
  bool found = false;
  {
    RegistryReadLock lock(m.registries);
    for (const TVariable& v : m.registries.variables) {
      if (inSenderRoom(v, r.sender) && v.name == name) {
        appendVariableEntry(entry, v.name, v.value);
        found = true;
        break;
      }
    }
  }
  return r.answer(found ? ErrorCode::Ok : ErrorCode::GetVariableNoSuchVariable).data({}, entry);
}

std::optional<Answer> actionVariableSet(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element;
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Ok;
  bool isPrivate = false;
  std::string name, value;
  if (!e || !data) {
    code = ErrorCode::Malformed;
  } else {
    name = e.attribute("name").value();
    value = xml::elementText(data);
    if (auto users = m.socketServer.sharedUsers()) {
      users->registry().setVariable(r.sender.domainName, r.sender.room, name, value, variableEntryBytes(name, value),
                                    r.sender.nickName, roomVariablesBound(m), answerSharedChange(r));
      return std::nullopt;
    }
    RegistryWriteLock lock(m.registries);
    TVariable* found = nullptr;
    for (TVariable& v : m.registries.variables) {
      if (inSenderRoom(v, r.sender) && v.name == name) {
        found = &v;
        break;
      }
    }
    if (!found) {
      code = ErrorCode::SetVariableNoSuchVariable;
    } else {
      // A change that does not grow the variable passes, also in a room whose
      // configured variables alone are over the bound.
      size_t before = variableEntryBytes(name, found->value), after = variableEntryBytes(name, value);
      if (after > before &&
          roomVariableBytesLocked(m, r.sender.domainName, r.sender.room) - before + after > roomVariablesBound(m)) {
        code = ErrorCode::RoomVariablesTooLarge;
      } else {
        found->value = value;
        isPrivate = found->isPrivate;
      }
    }
  }
  if (code == ErrorCode::Ok && !isPrivate)
    tellVariablePut(m, r.sender.domainName, r.sender.room, r.sender.nickName, "setVariable", name, value);
  return r.answer(code);
}

std::optional<Answer> actionVariableAdd(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element;
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Malformed;
  NewVariable v{r.sender.domainName, r.sender.room, r.sender.nickName, r.sender.peerIp, {}, {}, false};
  bool readable = false;
  if (data) {
    try {
      v.name = xml::attrText(e, "name");
      v.isPrivate = xml::attrBool(e, "isPrivate");
      v.value = xml::elementText(data);
      readable = true;
    } catch (const xml::ConversionError&) {
    }
  }
  if (auto users = m.socketServer.sharedUsers(); readable && users) {
    auto limits = sharedVariableLimits(m, v.domainName);
    if (!limits) return r.answer(ErrorCode::VariablesNotAllowed);
    users->registry().createVariable(sharedVariableCreation(m, v, true), *limits, answerSharedChange(r));
    return std::nullopt;
  }
  if (readable) {
    code = createVariable(m, v);
    if (code == ErrorCode::Ok) {
      ContextsLock lock(m);
      r.client.variableTally += '#';
    }
  }
  if (code == ErrorCode::Ok && !v.isPrivate)
    tellVariablePut(m, r.sender.domainName, r.sender.room, r.sender.nickName, "addVariable", v.name, v.value);
  return r.answer(code);
}

std::optional<Answer> actionVariableDel(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  std::string name = r.element.attribute("name").value();
  if (auto users = m.socketServer.sharedUsers()) {
    users->registry().deleteVariable(r.sender.domainName, r.sender.room, name, r.sender.nickName, answerSharedChange(r));
    return std::nullopt;
  }
  OwnedErase erased;
  {
    RegistryWriteLock lock(m.registries);
    erased = eraseOwnedLocked(
        m.registries.variables,
        [&](const TVariable& v) { return inSenderRoom(v, r.sender) && v.name == name; }, r.sender.nickName);
  }
  const ErrorCode code = !erased.found     ? ErrorCode::DelVariableNoSuchVariable
                         : !erased.removed ? ErrorCode::DelVariableNotOwner
                                           : ErrorCode::Ok;
  if (erased.removed && !erased.wasPrivate) tellVariableDeleted(m, r.sender.domainName, r.sender.room, name);
  return r.answer(code);
}

}  // namespace parlo::socket
