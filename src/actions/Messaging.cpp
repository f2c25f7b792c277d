// userMsg, roomMsg and echo.
#include "actions/DataNotice.h"
#include "core/ServerContext.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "socket/Send.h"
#include "xml/CompactWriter.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

bool actionUserMsg(ActionRequest& r) {
  ServerContext& m = r.m;
  pugi::xml_node e = r.element("userMsg");
  if (!e) m.logError("actionUserMsg: the request has no userMsg element");
  std::string sendTo = e.attribute("sendTo").value();
  std::string type = e.attribute("type").value();
  pugi::xml_node data = e.child("data");
  std::string code = "0";
  if (r.sender.room.empty())
    code = "-4";
  else if (sendTo.empty())
    code = "31";
  else if (!data)
    code = "32";
  if (type.empty()) type = "message";
  std::string escapedType = xml::escape(type);
  if (code == "0") {
    net::Frame notice = makeDataNotice("userMsg", r.sender.nickName, data, " type=\"" + escapedType + "\"");
    bool served = false;
    {
      ContextsLock lock(m);
      for (auto& entry : lock.entries()) {
        TClient& c = ContextsLock::client(entry);
        if (c.isLoggedIn && c.domainName == r.sender.domainName && c.nickName == sendTo) {
          sendFrame(m, c, notice);
          served = true;
        }
        if (c.isLoggedIn && c.isAdmin) sendFrame(m, c, notice);
        m.throttle.pause();
        if (served) break;
      }
    }
    if (!served) code = "33";
  }
  sendMsg(m, r.client,
          "<response action=\"userMsg\" type=\"" + escapedType + "\" errorCode=\"" + code + "\" sid=\"" +
              xml::escape(r.sid) + "\"/>");
  return true;
}

bool actionRoomMsg(ActionRequest& r) {
  ServerContext& m = r.m;
  pugi::xml_node e = r.element("roomMsg");
  if (!e) m.logError("actionRoomMsg: the request has no roomMsg element");
  pugi::xml_node data = e.child("data");
  std::string code = "0";
  if (r.sender.room.empty())
    code = "-4";
  else if (!data)
    code = "41";
  if (code == "0") {
    net::Frame notice = makeDataNotice("roomMsg", r.sender.nickName, data);
    int members = 0;
    {
      ContextsLock lock(m);
      lock.forEachInRoom(r.sender.domainName, r.sender.room, [&](TClient& c) {
        ++members;
        sendFrame(m, c, notice);
      });
      lock.forEachAdmin([&](TClient& c) { sendFrame(m, c, notice); });
    }
    if (members <= 1) code = "42";
  }
  sendMsg(m, r.client,
          "<response action=\"roomMsg\" errorCode=\"" + code + "\" sid=\"" + xml::escape(r.sid) + "\"/>");
  return true;
}

bool actionEcho(ActionRequest& r) {
  pugi::xml_node data = r.element("echo").child("data");
  if (!data) {
    r.m.logError("actionEcho: the request has no echo element with a data child");
    return true;
  }
  std::string body = "<response action=\"echo\" errorCode=\"0\" sid=\"";
  xml::appendEscaped(body, r.sid);
  body += "\">";
  xml::appendCompact(body, data);
  body += "</response>";
  sendMsg(r.m, r.client, body);
  return true;
}

}  // namespace parlo::socket
