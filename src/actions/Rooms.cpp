// Client-made rooms: addRoom, addRoomGame, delRoom.
//
// None of them needs the sender to be in a room. Registry work happens under
// the registry lock held exclusive; it is released before the contexts lock is
// taken to write the sender's tallies, clear other clients' rooms and send the
// notices. On a node of a cluster the store checks and makes the change
// (cluster/SharedRegistry.h), keeps the tallies, and every node applies it
// with its notices (RegistrySync.h).
#include <algorithm>
#include <shared_mutex>
#include <vector>

#include "actions/Actions.h"
#include "actions/RegistryOps.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/RegistryNotices.h"
#include "socket/SocketParts.h"
#include "xml/XmlValues.h"

namespace parlo::socket {

namespace {
NewRoom roomOfSender(const ClientView& sender) {
  NewRoom room;
  room.domainName = sender.domainName;
  room.nickName = sender.nickName;
  room.peerIp = sender.peerIp;
  return room;
}

// The name and value a child node of a game's "variables" element gives: an
// element's name and text; other nodes carry the XML layer's node names
// ("#text" and the like), which are no element names and so are refused.
NewVariable gameVariable(pugi::xml_node node, const NewRoom& room) {
  NewVariable v{room.domainName, room.name, room.nickName, room.peerIp, {}, {}, false};
  switch (node.type()) {
    case pugi::node_element:
      v.name = node.name();
      v.value = xml::elementText(node);
      break;
    case pugi::node_pcdata:
      v.name = "#text";
      v.value = node.value();
      break;
    case pugi::node_cdata:
      v.name = "#cdata-section";
      v.value = node.value();
      break;
    case pugi::node_comment:
      v.name = "#comment";
      v.value = node.value();
      break;
    default:
      v.name = node.name();
      v.value = node.value();
      break;
  }
  return v;
}

// Takes out again the room a failed game request made and the variables it
// made in it. The caller holds the registry lock exclusive.
void removeGame(SocketParts& m, const NewRoom& room, const std::vector<std::string>& variableNames)
    REQUIRES(m.registries.registryLock) {
  auto& variables = m.registries.variables;
  std::erase_if(variables, [&](const TVariable& v) {
    return v.domainName == room.domainName && v.roomName == room.name && v.ownerNickName == room.nickName &&
           std::find(variableNames.begin(), variableNames.end(), v.name) != variableNames.end();
  });
  auto& rooms = m.registries.rooms;
  std::erase_if(rooms, [&](const TRoom& x) {
    return x.domainName == room.domainName && x.name == room.name && x.ownerNickName == room.nickName;
  });
}

// A node of a cluster: the store checks the limits over the cluster's rooms
// (and a game's variables) and makes the room; the answer waits for it.
std::optional<Answer> addSharedRoom(ActionRequest& r, cluster::SharedUsers& users, const NewRoom& room,
                                    pugi::xml_node game) {
  auto creation = sharedRoomCreation(r.m, room);
  if (!creation) return r.answer(ErrorCode::RoomsNotAllowed);
  if (game) {
    creation->game = true;
    auto limits = sharedVariableLimits(r.m, room.domainName);
    if (limits) creation->variableLimits = *limits;
    for (pugi::xml_node node : game.child("variables").children())
      creation->variables.push_back(sharedVariableCreation(r.m, gameVariable(node, room), limits.has_value()));
  }
  users.registry().createRoom(*creation, answerSharedChange(r));
  return std::nullopt;
}
}  // namespace

std::optional<Answer> actionRoomAdd(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element;
  NewRoom room = roomOfSender(r.sender);
  ErrorCode code = ErrorCode::Malformed;
  bool readable = false;
  try {
    room.name = xml::attrText(e, "name");
    room.password = xml::attrText(e, "password");
    room.isPrivate = xml::attrBool(e, "isPrivate");
    room.maxUsers = xml::attrInt(e, "maxUsers");
    room.category = xml::attrText(e, "category");
    room.content = xml::attrText(e, "content");
    room.language = xml::attrText(e, "language");
    room.isPermanent = xml::attrBool(e, "isPermanent");
    readable = true;
  } catch (const xml::ConversionError&) {
  }
  if (!readable) return r.answer(code);
  if (auto users = m.socketServer.sharedUsers()) return addSharedRoom(r, *users, room, {});
  code = createRoom(m, room);
  if (code == ErrorCode::Ok) {
    {
      ContextsLock lock(m);
      r.client.roomTally += '#';
    }
    if (!room.isPrivate) tellRoomAdded(m, r.sender.domainName, r.sender.nickName, room.name);
  }
  return r.answer(code);
}

std::optional<Answer> actionRoomGameAdd(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element;
  NewRoom room = roomOfSender(r.sender);
  room.isPrivate = true;
  ErrorCode code = ErrorCode::Malformed;
  bool readable = false;
  try {
    room.name = xml::attrText(e, "name");
    room.password = xml::attrText(e, "password");
    room.maxUsers = xml::attrInt(e, "maxUsers");
    readable = true;
  } catch (const xml::ConversionError&) {
  }
  if (!readable) return r.answer(code);
  if (auto users = m.socketServer.sharedUsers()) return addSharedRoom(r, *users, room, e);
  size_t variablesMade = 0;
  {
    // Room, variables and a roll-back are one step: nobody sees a half-made game.
    RegistryWriteLock lock(m.registries);
    code = createRoomLocked(m, room);
    if (code == ErrorCode::Ok) {
      std::vector<std::string> made;
      for (pugi::xml_node node : e.child("variables").children()) {
        NewVariable v = gameVariable(node, room);
        code = createVariableLocked(m, v);
        if (code != ErrorCode::Ok) break;
        made.push_back(v.name);
      }
      variablesMade = made.size();
      if (code != ErrorCode::Ok) removeGame(m, room, made);
    }
  }
  if (variablesMade > 0) {
    // One mark per variable made, on both tallies, whether or not the game stayed.
    ContextsLock lock(m);
    r.client.roomTally.append(variablesMade, '#');
    r.client.variableTally.append(variablesMade, '#');
  }
  return r.answer(code);
}

std::optional<Answer> actionRoomDel(ActionRequest& r) {
  SocketParts& m = r.m;
  std::string name = r.element.attribute("name").value();
  if (auto users = m.socketServer.sharedUsers()) {
    users->registry().deleteRoom(r.sender.domainName, name, r.sender.nickName, answerSharedChange(r));
    return std::nullopt;
  }
  OwnedErase erased;
  {
    RegistryWriteLock lock(m.registries);
    erased = eraseOwnedLocked(
        m.registries.rooms,
        [&](const TRoom& room) { return room.domainName == r.sender.domainName && room.name == name; },
        r.sender.nickName);
    if (erased.removed)
      std::erase_if(m.registries.variables, [&](const TVariable& v) {
        return v.domainName == r.sender.domainName && v.roomName == name && !v.ownerNickName.empty() &&
               v.ownerNickName == r.sender.nickName;
      });
  }
  const ErrorCode code = !erased.found     ? ErrorCode::DelRoomNoSuchRoom
                         : !erased.removed ? ErrorCode::DelRoomNotOwner
                                           : ErrorCode::Ok;
  if (erased.removed) tellRoomDeleted(m, r.sender.domainName, name, erased.wasPrivate);
  return r.answer(code);
}

}  // namespace parlo::socket
