// Administration over the socket: the administrator login, server info,
// restart, ban and messages. The four lists are in AdminLists.cpp.
#include <stdexcept>

#include "actions/AdminRights.h"
#include "actions/DataNotice.h"
#include "admin/AdminFile.h"
#include "core/ServerContext.h"
#include "core/Platform.h"
#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "xml/XmlEscape.h"
#include "xml/XmlValues.h"

namespace parlo::socket {

namespace {
// The delay of a restart request that cannot be read.
constexpr int32_t kUnreadableRestartDelay = 10;
}  // namespace

bool actionAdminLogin(ActionRequest& r) {
  ServerContext& m = r.m;
  const std::string& peerIp = r.sender.peerIp;
  int attempts = m.admin.loginAttempts.record(peerIp);
  try {
    std::string code, user;
    pugi::xml_node e = r.element("adminLogin");
    user = e.attribute("user").value();
    if (r.sender.isLoggedIn) {
      code = "1005";
    } else if (attempts > 3) {
      code = "1004";
    } else {
      if (!e) throw std::runtime_error("the request has no adminLogin element");
      code = admin::checkAdminAccount(m.admin.file, user, e.attribute("password").value());
    }
    if (code != "0") {
      // Security events: who tried, from where; never the password.
      if (code != "1005")
        m.logServer("Admin login failed: " + log::escapeLogText(user) + " [" + peerIp + "] code " + code);
      if (attempts == 4) m.logServer("Admin login locked out: [" + peerIp + "] after 3 failed attempts");
      answerAdmin(r, "adminLogin", code);
      return true;
    }
    {
      ContextsLock lock(m);
      r.client.domainName = "admin";
      r.client.nickName = user;
      r.client.isLoggedIn = true;
      r.client.isAdmin = true;
      lock.reindex(r.client);
    }
    r.client.hasLoggedIn = true;
    m.admin.loginAttempts.forget(peerIp);
    sendMsg(m, r.client,
            "<response action=\"adminLogin\" clientId=\"" + xml::escape(r.client.clientId) + "\" errorCode=\"0\" sid=\"" +
                xml::escape(r.sid) + "\"/>");
    m.logServer("Login admin: " + log::escapeLogText(user) + " [" + peerIp + "]");
  } catch (const std::exception& e) {
    m.logError(std::string("Action Admin Login: ") + e.what());
  }
  return true;
}

bool actionAdminInfo(ActionRequest& r) {
  ServerContext& m = r.m;
  if (adminRightsCode(r) != "0") {
    sendMsg(m, r.client, "<response action=\"adminInfo\" errorCode=\"-1000\"/>");
    return true;
  }
  // Measured now: the value kept from admission exists only while a memory
  // ceiling is configured.
  if (uint64_t rss = residentSetBytes()) m.lastWorkingSet = rss;
  std::string body = "<response action=\"adminInfo\" errorCode=\"0\" sid=\"";
  xml::appendEscaped(body, r.sid);
  body += "\"><data thread=\"" + std::to_string(m.xmlServer().liveConnections()) + "\" memory=\"" +
          std::to_string(m.lastWorkingSet.load() / 1024) + "\" /></response>";
  sendMsg(m, r.client, body);
  return true;
}

bool actionAdminRestart(ActionRequest& r) {
  std::string code = adminRightsCode(r);
  if (code == "0") {
    int32_t delay = kUnreadableRestartDelay;
    if (pugi::xml_node e = r.element("adminRestart")) {
      try {
        delay = xml::attrInt(e, "time");
      } catch (const xml::ConversionError&) {
        delay = kUnreadableRestartDelay;
      }
    }
    r.m.requestRestart(delay);
  }
  answerAdmin(r, "adminRestart", code);
  return true;
}

bool actionAdminBan(ActionRequest& r) {
  ServerContext& m = r.m;
  std::string code = adminRightsCode(r);
  if (code == "0") {
    pugi::xml_node e = r.element("adminBan");
    std::string sendTo = e.attribute("sendTo").value();
    net::Frame banNotice = makeFrame("<received action=\"adminBan\" sentFrom=\"admin\">" +
                                     xml::escape(xml::elementText(e.child("data"))) + "</received>");
    bool banned = false;
    std::string nickName, room, domainName;  // of the last client banned
    {
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) {
        if (!c.isLoggedIn || c.nickName != sendTo) return;
        banned = true;
        try {
          m.logServer("Ban: " + log::escapeLogText(c.nickName) + " [" + c.peerIp + "] by " +
                      log::escapeLogText(r.sender.nickName));
          nickName = c.nickName;
          room = c.room;
          domainName = c.domainName;
          sendFrame(m, c, banNotice);
          m.texts.append(&SharedTexts::blackList, c.peerIp + "#");
          cleanUpClient(m, c);
          c.closeAfterFlush();
        } catch (const std::exception&) {
          code = "1022";
        }
      });
    }
    if (!banned) {
      code = "1021";
    } else {
      net::Frame notice = makeFrame("<received action=\"disconnect\" sentFrom=\"" + xml::escape(nickName) + "\"/>");
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) {
        if (c.isLoggedIn && c.room == room && c.domainName == domainName && c.nickName != nickName)
          sendFrame(m, c, notice);
      });
    }
  }
  answerAdmin(r, "adminBan", code);
  return true;
}

bool actionAdminMsg(ActionRequest& r) {
  ServerContext& m = r.m;
  std::string code = adminRightsCode(r);
  pugi::xml_node e = r.element("adminMsg");
  std::string who = e.attribute("who").value();
  std::string sendTo = e.attribute("sendTo").value();
  pugi::xml_node data = e.child("data");
  if (code == "0") {
    if (who.empty())
      code = "1010";
    else if (who != "all" && sendTo.empty())
      code = "1011";
    else if (!data)
      code = "1012";
  }
  if (code == "0") {
    net::Frame notice = makeDataNotice("adminMsg", "admin", data);
    int loggedIn = 0;
    {
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) {
        if (!c.isLoggedIn) return;
        ++loggedIn;
        bool addressed = who == "all" || (who == "domain" && c.domainName == sendTo) ||
                         (who == "room" && c.room == sendTo) || (who == "user" && c.nickName == sendTo);
        if (addressed) sendFrame(m, c, notice);
      });
    }
    if (loggedIn <= 1) code = "1014";
  }
  answerAdmin(r, "adminMsg", code);
  return true;
}

}  // namespace parlo::socket
