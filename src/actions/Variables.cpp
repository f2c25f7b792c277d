// Room variables: variableList, getVariable, setVariable, addVariable, delVariable.
//
// Every action answers NotInRoom ("-4") when the sender is in no room. The
// registry lock is held (shared for reads, exclusive for changes) only for
// the registry work and released before the contexts lock is taken for the
// notices.
#include <shared_mutex>

#include "actions/Actions.h"
#include "actions/RegistryOps.h"
#include "log/LogEscape.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"
#include "xml/XmlValues.h"

namespace parlo::socket {

namespace {
// "<name>value</name>": the name written as the element name (names made by
// clients are checked to be element names), the value escaped.
void appendEntry(std::string& out, const std::string& name, const std::string& value) {
  // Both tags carry the name as it stands, so the entry is well-formed only when the name is an
  // element name. The text is appended, which lets a caller build a list by repeated calls on one
  // string.
  out += '<';
  out += name;
  out += '>';
  xml::appendEscaped(out, value);
  out += "</";
  out += name;
  out += '>';
}

// The body shared by the set and add notices: the sender's nickname plus a single entry as the
// data content. The empty first argument of data() means no attributes; tellRoom puts the text
// into a frame.
std::string variableNotice(const char* action, const ClientView& sender, const std::string& name,
                           const std::string& value) {
  std::string entry;
  appendEntry(entry, name, value);
  return Notice(action).sentFrom(sender.nickName).data({}, entry).text();
}

// Both parts are compared because a room name counts only within its domain: a sender in "lobby"
// of one domain does not match a variable in "lobby" of another. The actions return before calling
// this when the sender's room is empty.
bool inSenderRoom(const TVariable& v, const ClientView& sender) {
  return v.domainName == sender.domainName && v.roomName == sender.room;
}

// Sends `body` to the logged-in members of the sender's room; the sender
// (recognised by nickname) only when `includeSender`.
void tellRoom(SocketParts& m, const ClientView& sender, const std::string& body, bool includeSender) {
  // Built before the contexts lock is taken and, being declared first, destroyed after the lock is
  // released. Keep this order.
  FrameFanout frame(m, makeFrame(body));
  ContextsLock lock(m);
  lock.forEachInRoom(sender.domainName, sender.room, [&](TClient& c) REQUIRES(contextsLocked) {
    if (includeSender || c.nickName != sender.nickName) frame.to(c);
  });
}
}  // namespace

// Walks the whole registry and keeps the room's public variables. Private ones are neither listed
// nor counted: two public and one private give a variableCount of 2.
std::optional<Answer> actionVariableList(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  std::string entries, failure;
  int count = 0;
  {
    RegistryReadLock lock(m.registries);
    // An exception ends the walk. Its text is only stored here, so that logging happens after the
    // registry lock is released, and an answer still goes out.
    try {
      for (const TVariable& v : m.registries.variables) {
        if (!v.isPrivate && inSenderRoom(v, r.sender)) {
          appendEntry(entries, v.name, v.value);
          ++count;
        }
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) m.log.logError("actionVariableList: " + log::escapeLogText(failure));
  // The data element goes out in both cases; a room with only private variables answers
  // NoPublicVariables with a count of 0.
  return r.answer(count == 0 ? ErrorCode::NoPublicVariables : ErrorCode::Ok)
      .data({{"variableCount", std::to_string(count)}}, entries);
}

// Looks a variable up by exact name in the sender's room. The private flag is not consulted, so a
// private variable, absent from the list, can still be read by name.
std::optional<Answer> actionVariableGet(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element("getVariable");
  // Only logged: a null pugixml node yields an empty attribute value, so the request goes on to
  // the GetVariableNoName answer.
  if (!e) m.log.logError("actionVariableGet: the request has no getVariable element");
  std::string name = e.attribute("name").value();
  if (name.empty()) return r.answer(ErrorCode::GetVariableNoName);
  std::string entry;
  bool found = false;
  {
    RegistryReadLock lock(m.registries);
    for (const TVariable& v : m.registries.variables) {
      if (inSenderRoom(v, r.sender) && v.name == name) {
        appendEntry(entry, v.name, v.value);
        found = true;
        break;
      }
    }
  }
  return r.answer(found ? ErrorCode::Ok : ErrorCode::GetVariableNoSuchVariable).data({}, entry);
}

// Changes the value of an existing variable and never creates one. Ownership plays no part here,
// unlike in delVariable: a member of the room can set a variable that another one made.
std::optional<Answer> actionVariableSet(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element("setVariable");
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Ok;
  bool isPrivate = false;
  std::string name, value;
  if (!e || !data) {
    code = ErrorCode::Malformed;
  } else {
    name = e.attribute("name").value();
    value = xml::elementText(data);
    // Held to the end of this block, so it is gone before tellRoom takes the contexts lock. The
    // request is read before it is taken.
    RegistryWriteLock lock(m.registries);
    // Points into the registry, so it may be used only while the lock is held.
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
      // The total after the change is the present one less the old entry plus the new. With 1000
      // bytes in the room, an entry going from 40 to 60 gives 1020, which must not exceed the
      // bound.
      if (after > before &&
          roomVariableBytesLocked(m, r.sender.domainName, r.sender.room) - before + after > roomVariablesBound(m)) {
        code = ErrorCode::RoomVariablesTooLarge;
      } else {
        found->value = value;
        // Copied out under the lock, because the notice is decided after it is released.
        isPrivate = found->isPrivate;
      }
    }
  }
  if (code == ErrorCode::Ok && !isPrivate)
    tellRoom(m, r.sender, variableNotice("setVariable", r.sender, name, value), false);
  return r.answer(code);
}

std::optional<Answer> actionVariableAdd(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element("addVariable");
  pugi::xml_node data = e.child("data");
  ErrorCode code = ErrorCode::Malformed;
  // Domain, room, nickname and address come from the sender, not from the request, which supplies
  // only name, value and privacy.
  NewVariable v{r.sender.domainName, r.sender.room, r.sender.nickName, r.sender.peerIp, {}, {}, false};
  bool readable = false;
  if (e && data) {
    // A conversion error leaves readable false, so nothing is created and the answer stays
    // Malformed.
    try {
      v.name = xml::attrText(e, "name");
      v.isPrivate = xml::attrBool(e, "isPrivate");
      v.value = xml::elementText(data);
      readable = true;
    } catch (const xml::ConversionError&) {
    }
  }
  if (readable) {
    code = createVariable(m, v);
    if (code == ErrorCode::Ok) {
      // The tally is written under the contexts lock. The inner scope ends it before tellRoom,
      // which takes the same lock again.
      ContextsLock lock(m);
      r.client.variableTally += '#';
    }
  }
  if (code == ErrorCode::Ok && !v.isPrivate)
    tellRoom(m, r.sender, variableNotice("addVariable", r.sender, v.name, v.value), false);
  return r.answer(code);
}

// Removes at most one variable, and only one that the sender owns.
std::optional<Answer> actionVariableDel(ActionRequest& r) {
  SocketParts& m = r.m;
  if (r.sender.room.empty()) return r.answer(ErrorCode::NotInRoom);
  pugi::xml_node e = r.element("delVariable");
  ErrorCode code = ErrorCode::Ok;
  std::string name;
  bool wasPrivate = false;
  if (!e) {
    code = ErrorCode::Malformed;
  } else {
    name = e.attribute("name").value();
    bool found = false, removed = false;
    {
      RegistryWriteLock lock(m.registries);
      auto& variables = m.registries.variables;
      for (auto it = variables.begin(); it != variables.end(); ++it) {
        if (!inSenderRoom(*it, r.sender) || it->name != name) continue;
        // Set before the owner test, so that a wrong owner can be told from a missing name. The
        // search goes on after a variable of another owner.
        found = true;
        // A variable without an owner cannot be deleted here, even when the sender's nickname is
        // empty too.
        if (!it->ownerNickName.empty() && it->ownerNickName == r.sender.nickName) {
          // Read before the erase, which destroys the element and invalidates the iterator; the
          // loop must end right after.
          wasPrivate = it->isPrivate;
          variables.erase(it);
          removed = true;
          break;
        }
      }
    }
    if (!found)
      code = ErrorCode::DelVariableNoSuchVariable;
    else if (!removed)
      code = ErrorCode::DelVariableNotOwner;
  }
  if (code == ErrorCode::Ok && !wasPrivate) {
    // Unlike set and add, this notice also goes to the sender, and it names no sender.
    tellRoom(m, r.sender, Notice("delVariable").attribute("name", name).text(), true);
  }
  return r.answer(code);
}

}  // namespace parlo::socket
