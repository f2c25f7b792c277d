// Room variables: variableList, getVariable, setVariable, addVariable, delVariable.
//
// Every action answers "-4" when the sender is in no room. The registry lock
// is held (shared for reads, exclusive for changes) only for the registry
// work and released before the contexts lock is taken for the notices.
#include <shared_mutex>

#include "actions/RegistryOps.h"
#include "core/Locks.h"
#include "core/ServerContext.h"
#include "log/LogEscape.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "xml/XmlEscape.h"
#include "xml/XmlValues.h"

namespace parlo::socket {

namespace {
std::string shortAnswer(const char* action, const std::string& code, const std::string& sid) {
  std::string out = std::string("<response action=\"") + action + "\" errorCode=\"" + code + "\" sid=\"";
  xml::appendEscaped(out, sid);
  out += "\"/>";
  return out;
}

// "<name>value</name>": the name written as the element name (names made by
// clients are checked to be element names), the value escaped.
void appendEntry(std::string& out, const std::string& name, const std::string& value) {
  out += '<';
  out += name;
  out += '>';
  xml::appendEscaped(out, value);
  out += "</";
  out += name;
  out += '>';
}

std::string variableNotice(const char* action, const ClientView& sender, const std::string& name,
                           const std::string& value) {
  std::string out = std::string("<received action=\"") + action + "\" sentFrom=\"";
  xml::appendEscaped(out, sender.nickName);
  out += "\"><data>";
  appendEntry(out, name, value);
  out += "</data></received>";
  return out;
}

bool inSenderRoom(const TVariable& v, const ClientView& sender) {
  return v.domainName == sender.domainName && v.roomName == sender.room;
}

// Sends `body` to the logged-in members of the sender's room; the sender
// (recognised by nickname) only when `includeSender`.
void tellRoom(ServerContext& m, const ClientView& sender, const std::string& body, bool includeSender) {
  net::Frame frame = makeFrame(body);
  ContextsLock lock(m);
  lock.forEachInRoom(sender.domainName, sender.room, [&](TClient& c) {
    if (includeSender || c.nickName != sender.nickName) sendFrame(m, c, frame);
  });
}
}  // namespace

bool actionVariableList(ActionRequest& r) {
  ServerContext& m = r.m;
  if (r.sender.room.empty()) {
    sendMsg(m, r.client, shortAnswer("variableList", "-4", r.sid));
    return true;
  }
  std::string entries, failure;
  int count = 0;
  {
    RegistryReadLock lock(m.registries);
    try {
      for (const TVariable& v : m.registries.variables) {
        if (!v.isPrivate && inSenderRoom(v, r.sender)) {
          appendEntry(entries, v.name, v.value);
          ++count;
        }
        m.throttle.pause();
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) m.logError("actionVariableList: " + log::escapeLogText(failure));
  std::string body = "<response action=\"variableList\" errorCode=\"";
  body += count == 0 ? "201" : "0";
  body += "\" sid=\"" + xml::escape(r.sid) + "\"><data variableCount=\"" + std::to_string(count) + "\">";
  body += entries;
  body += "</data></response>";
  sendMsg(m, r.client, body);
  return true;
}

bool actionVariableGet(ActionRequest& r) {
  ServerContext& m = r.m;
  if (r.sender.room.empty()) {
    sendMsg(m, r.client, shortAnswer("getVariable", "-4", r.sid));
    return true;
  }
  pugi::xml_node e = r.element("getVariable");
  if (!e) m.logError("actionVariableGet: the request has no getVariable element");
  std::string name = e.attribute("name").value();
  if (name.empty()) {
    sendMsg(m, r.client, shortAnswer("getVariable", "212", r.sid));
    return true;
  }
  std::string entry;
  bool found = false;
  {
    RegistryReadLock lock(m.registries);
    for (const TVariable& v : m.registries.variables) {
      m.throttle.pause();
      if (inSenderRoom(v, r.sender) && v.name == name) {
        appendEntry(entry, v.name, v.value);
        found = true;
        break;
      }
    }
  }
  sendMsg(m, r.client,
          std::string("<response action=\"getVariable\" errorCode=\"") + (found ? "0" : "211") + "\" sid=\"" +
              xml::escape(r.sid) + "\"><data>" + entry + "</data></response>");
  return true;
}

bool actionVariableSet(ActionRequest& r) {
  ServerContext& m = r.m;
  if (r.sender.room.empty()) {
    sendMsg(m, r.client, shortAnswer("setVariable", "-4", r.sid));
    return true;
  }
  pugi::xml_node e = r.element("setVariable");
  pugi::xml_node data = e.child("data");
  std::string code = "0";
  bool isPrivate = false;
  std::string name, value;
  if (!e || !data) {
    code = "-1";
  } else {
    name = e.attribute("name").value();
    value = xml::elementText(data);
    bool found = false;
    {
      RegistryWriteLock lock(m.registries);
      for (TVariable& v : m.registries.variables) {
        m.throttle.pause();
        if (inSenderRoom(v, r.sender) && v.name == name) {
          v.value = value;
          isPrivate = v.isPrivate;
          found = true;
          break;
        }
      }
    }
    if (!found) code = "221";
  }
  if (code == "0" && !isPrivate) tellRoom(m, r.sender, variableNotice("setVariable", r.sender, name, value), false);
  sendMsg(m, r.client, shortAnswer("setVariable", code, r.sid));
  return true;
}

bool actionVariableAdd(ActionRequest& r) {
  ServerContext& m = r.m;
  if (r.sender.room.empty()) {
    sendMsg(m, r.client, shortAnswer("addVariable", "-4", r.sid));
    return true;
  }
  pugi::xml_node e = r.element("addVariable");
  pugi::xml_node data = e.child("data");
  std::string code = "-1";
  NewVariable v{r.sender.domainName, r.sender.room, r.sender.nickName, r.sender.peerIp, {}, {}, false};
  bool readable = false;
  if (e && data) {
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
    if (code == "0") {
      ContextsLock lock(m);
      r.client.variableTally += '#';
    }
  }
  if (code == "0" && !v.isPrivate) tellRoom(m, r.sender, variableNotice("addVariable", r.sender, v.name, v.value), false);
  sendMsg(m, r.client, shortAnswer("addVariable", code, r.sid));
  return true;
}

bool actionVariableDel(ActionRequest& r) {
  ServerContext& m = r.m;
  if (r.sender.room.empty()) {
    sendMsg(m, r.client, shortAnswer("delVariable", "-4", r.sid));
    return true;
  }
  pugi::xml_node e = r.element("delVariable");
  std::string code = "0";
  std::string name;
  bool wasPrivate = false;
  if (!e) {
    code = "-1";
  } else {
    name = e.attribute("name").value();
    bool found = false, removed = false;
    {
      RegistryWriteLock lock(m.registries);
      auto& variables = m.registries.variables;
      for (auto it = variables.begin(); it != variables.end(); ++it) {
        m.throttle.pause();
        if (!inSenderRoom(*it, r.sender) || it->name != name) continue;
        found = true;
        if (!it->ownerNickName.empty() && it->ownerNickName == r.sender.nickName) {
          wasPrivate = it->isPrivate;
          variables.erase(it);
          removed = true;
          break;
        }
      }
    }
    if (!found)
      code = "241";
    else if (!removed)
      code = "242";
  }
  if (code == "0" && !wasPrivate) {
    std::string notice = "<received action=\"delVariable\" name=\"";
    xml::appendEscaped(notice, name);
    notice += "\"/>";
    tellRoom(m, r.sender, notice, true);
  }
  sendMsg(m, r.client, shortAnswer("delVariable", code, r.sid));
  return true;
}

}  // namespace parlo::socket
