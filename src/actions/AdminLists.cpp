// The administrator lists: domains, rooms, variables and connections of any
// domain. Entries are built under the walk's lock and sent after it.
#include "actions/Actions.h"
#include "actions/AdminRights.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/HeldAnswer.h"
#include "socket/SocketParts.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {

// A list: entries are added under the walk's lock; the answer is made after.
struct AdminList {
  // Settled once by the constructor and never changed afterwards; a held answer made later reuses
  // it.
  ErrorCode code;
  int count = 0;
  std::string entries;

  // The rights are checked as the list is constructed, so a refused list can still be returned as
  // an answer: it then has the refusal code, a count of 0 and no entries.
  explicit AdminList(const ActionRequest& r) : code(adminRightsCode(r)) {}
  bool allowed() const { return code == ErrorCode::Ok; }

  // <{tag} name1="value1" .../> with the values escaped.
  void add(const char* tag, std::initializer_list<std::pair<const char*, const std::string*>> attributes) {
    // The tag and the attribute names are written as they stand, so they have to be literals that
    // need no escaping. The values come as pointers to avoid copying strings; they must stay valid
    // until the call returns, which the walk's lock ensures for registry and client fields.
    entries += '<';
    entries += tag;
    for (auto& [name, value] : attributes) xml::appendAttribute(entries, name, *value);
    entries += "/>";
    ++count;
  }

  // For an answer given at once. The other overload takes a ready base, because a held answer
  // makes its own.
  Answer answer(const ActionRequest& r, const char* countName) const { return answer(r.answer(code), countName); }
  Answer answer(Answer base, const char* countName) const {
    return base.data({{countName, std::to_string(count)}}, entries);
  }
};

}  // namespace

std::optional<Answer> actionAdminDomainList(ActionRequest& r) {
  SocketParts& m = r.m;
  AdminList list(r);
  // A refused sender skips the walk and the lock, and gets the code with a count of 0.
  if (list.allowed()) {
    RegistryReadLock lock(m.registries);
    for (const TDomain& d : m.registries.domains) {
      list.add("domain", {{"name", &d.name}});
    }
  }
  return list.answer(r, "domainCount");
}

std::optional<Answer> actionAdminRoomList(ActionRequest& r) {
  SocketParts& m = r.m;
  AdminList list(r);
  std::string domain = r.element.attribute("domain").value();
  if (list.allowed() && !domain.empty()) {
    RegistryReadLock lock(m.registries);
    for (const TRoom& room : m.registries.rooms) {
      if (room.domainName == domain)
        list.add("room", {{"name", &room.name},
                          {"category", &room.category},
                          {"content", &room.content},
                          {"language", &room.language}});
    }
  }
  return list.answer(r, "roomCount");
}

std::optional<Answer> actionAdminVariableList(ActionRequest& r) {
  SocketParts& m = r.m;
  AdminList list(r);
  pugi::xml_node e = r.element;
  std::string domain = e.attribute("domain").value();
  std::string room = e.attribute("room").value();
  if (list.allowed()) {
    static const std::string kTrue = "True", kFalse = "False";
    RegistryReadLock lock(m.registries);
    for (const TVariable& v : m.registries.variables) {
      if (v.domainName == domain && v.roomName == room)
        list.add("variable", {{"name", &v.name},
                              {"isPrivate", v.isPrivate ? &kTrue : &kFalse},
                              {"parentNickName", &v.ownerNickName}});
    }
  }
  return list.answer(r, "variableCount");
}

std::optional<Answer> actionAdminUserList(ActionRequest& r) {
  SocketParts& m = r.m;
  AdminList list(r);
  pugi::xml_node e = r.element;
  std::string domain = e.attribute("domain").value();
  std::string room = e.attribute("room").value();
  if (!list.allowed()) return list.answer(r, "userCount");
  {
    ContextsLock lock(m);
    lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
      if (!c.isAdmin && (domain.empty() || c.domainName == domain) && (room.empty() || c.room == room))
        list.add("user", {{"room", &c.room}, {"nickName", &c.nickName}});
    });
  }
  auto users = m.socketServer.sharedUsers();
  if (!users) return list.answer(r, "userCount");
  // A node of a cluster: this node's connections, then the users logged in
  // on the others.
  HeldAnswer held(r);
  users->usersElsewhere(domain, room,
                        [held, list](std::optional<std::vector<cluster::SharedUsers::ListedUser>> elsewhere) mutable {
                          if (!elsewhere) return held.send(held.answer(ErrorCode::StoreOutOfReach));
                          for (const auto& user : *elsewhere)
                            list.add("user", {{"room", &user.room}, {"nickName", &user.nickName}});
                          held.send(list.answer(held.answer(list.code), "userCount"));
                        });
  return std::nullopt;
}

}  // namespace parlo::socket
