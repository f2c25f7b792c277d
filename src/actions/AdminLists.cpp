// The administrator lists: domains, rooms, variables and connections of any
// domain. Entries are built under the walk's lock and sent after it.
#include "actions/AdminRights.h"
#include "core/Locks.h"
#include "core/ServerContext.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

namespace {

// A list: entries are added under the walk's lock; the answer goes out after.
struct AdminList {
  std::string code;
  int count = 0;
  std::string entries;

  explicit AdminList(const ActionRequest& r) : code(adminRightsCode(r)) {}
  bool allowed() const { return code == "0"; }

  // <{tag} name1="value1" .../> with the values escaped.
  void add(const char* tag, std::initializer_list<std::pair<const char*, const std::string*>> attributes) {
    entries += '<';
    entries += tag;
    for (auto& [name, value] : attributes) {
      entries += ' ';
      entries += name;
      entries += "=\"";
      xml::appendEscaped(entries, *value);
      entries += '"';
    }
    entries += "/>";
    ++count;
  }

  void answer(ActionRequest& r, const char* action, const char* countName) const {
    std::string body = std::string("<response action=\"") + action + "\" errorCode=\"" + code + "\" sid=\"";
    xml::appendEscaped(body, r.sid);
    body += std::string("\"><data ") + countName + "=\"" + std::to_string(count) + "\">" + entries + "</data></response>";
    sendMsg(r.m, r.client, body);
  }
};

}  // namespace

bool actionAdminDomainList(ActionRequest& r) {
  ServerContext& m = r.m;
  AdminList list(r);
  if (list.allowed()) {
    RegistryReadLock lock(m.registries);
    for (const TDomain& d : m.registries.domains) {
      list.add("domain", {{"name", &d.name}});
      m.throttle.pause();
    }
  }
  list.answer(r, "adminDomainList", "domainCount");
  return true;
}

bool actionAdminRoomList(ActionRequest& r) {
  ServerContext& m = r.m;
  AdminList list(r);
  std::string domain = r.element("adminRoomList").attribute("domain").value();
  if (list.allowed() && !domain.empty()) {
    RegistryReadLock lock(m.registries);
    for (const TRoom& room : m.registries.rooms) {
      if (room.domainName == domain)
        list.add("room", {{"name", &room.name},
                          {"category", &room.category},
                          {"content", &room.content},
                          {"language", &room.language}});
      m.throttle.pause();
    }
  }
  list.answer(r, "adminRoomList", "roomCount");
  return true;
}

bool actionAdminVariableList(ActionRequest& r) {
  ServerContext& m = r.m;
  AdminList list(r);
  pugi::xml_node e = r.element("adminVariableList");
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
      m.throttle.pause();
    }
  }
  list.answer(r, "adminVariableList", "variableCount");
  return true;
}

bool actionAdminUserList(ActionRequest& r) {
  ServerContext& m = r.m;
  AdminList list(r);
  pugi::xml_node e = r.element("adminUserList");
  std::string domain = e.attribute("domain").value();
  std::string room = e.attribute("room").value();
  if (list.allowed()) {
    ContextsLock lock(m);
    lock.forEach([&](TClient& c) {
      if (!c.isAdmin && (domain.empty() || c.domainName == domain) && (room.empty() || c.room == room))
        list.add("user", {{"room", &c.room}, {"nickName", &c.nickName}});
    });
  }
  list.answer(r, "adminUserList", "userCount");
  return true;
}

}  // namespace parlo::socket
