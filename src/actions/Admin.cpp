// Administration over the socket: the administrator login, server info,
// restart, ban and messages. The four lists are in AdminLists.cpp.
#include <stdexcept>

#include "accounts/AdminLogin.h"
#include "actions/Actions.h"
#include "actions/AdminMessage.h"
#include "actions/AdminRights.h"
#include "core/Platform.h"
#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "xml/CompactWriter.h"
#include "xml/XmlValues.h"

namespace parlo::socket {

namespace {
// The delay of a restart request that cannot be read.
constexpr int32_t kUnreadableRestartDelay = 10;
constexpr accounts::AdminLoginLines kSocketAdminLoginLines{"Login admin", "Admin login failed", "code "};
}  // namespace

std::optional<Answer> actionAdminLogin(ActionRequest& r) {
  SocketParts& m = r.m;
  const std::string& peerIp = r.sender.peerIp;
  try {
    if (r.sender.isLoggedIn) {
      accounts::countAdminLoginTry(m.admin, m.log, peerIp);
      return r.answer(ErrorCode::AdminAlreadyLoggedIn);
    }
    pugi::xml_node e = r.element("adminLogin");
    if (!e) throw std::runtime_error("the request has no adminLogin element");
    std::string user = e.attribute("user").value();
    ErrorCode code = accounts::checkAdminLogin(m.admin, m.log, kSocketAdminLoginLines, peerIp, user,
                                               e.attribute("password").value());
    if (code != ErrorCode::Ok) return r.answer(code);
    std::string clientId;
    {
      ContextsLock lock(m);
      clientId = r.client.clientId;
      r.client.domainName = "admin";
      r.client.nickName = user;
      r.client.isLoggedIn = true;
      r.client.isAdmin = true;
      lock.reindex(r.client);
    }
    r.client.hasLoggedIn = true;
    return r.answer(ErrorCode::Ok).attribute("clientId", clientId);
  } catch (const std::exception& e) {
    m.log.logError(std::string("Action Admin Login: ") + e.what());
  }
  return std::nullopt;
}

std::optional<Answer> actionAdminInfo(ActionRequest& r) {
  SocketParts& m = r.m;
  // The refusal alone carries no sid.
  if (ErrorCode code = adminRightsCode(r); code != ErrorCode::Ok) return Answer(r.action, code);
  // Measured now: the value kept from admission exists only while a memory
  // ceiling is configured.
  if (uint64_t rss = residentSetBytes()) m.socketServer.lastWorkingSet = rss;
  return r.answer(ErrorCode::Ok)
      .shortData({{"thread", std::to_string(m.socketServer.tcpServer().liveConnections())},
                  {"memory", std::to_string(m.socketServer.lastWorkingSet.load() / 1024)}},
                 true);
}

std::optional<Answer> actionAdminRestart(ActionRequest& r) {
  ErrorCode code = adminRightsCode(r);
  if (code == ErrorCode::Ok) {
    int32_t delay = kUnreadableRestartDelay;
    if (pugi::xml_node e = r.element("adminRestart")) {
      try {
        delay = xml::attrInt(e, "time");
      } catch (const xml::ConversionError&) {
        delay = kUnreadableRestartDelay;
      }
    }
    r.m.control.requestRestart(delay);
  }
  return r.answer(code);
}

std::optional<Answer> actionAdminBan(ActionRequest& r) {
  SocketParts& m = r.m;
  ErrorCode code = adminRightsCode(r);
  if (code == ErrorCode::Ok) {
    pugi::xml_node e = r.element("adminBan");
    std::string sendTo = e.attribute("sendTo").value();
    FrameFanout banNotice(m, makeFrame(Notice("adminBan").sentFrom("admin").textContent(xml::elementText(e.child("data"))).text()));
    bool banned = false;
    std::string nickName, room, domainName;  // of the last client banned
    {
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
        if (!c.isLoggedIn || c.nickName != sendTo) return;
        banned = true;
        try {
          m.log.logServer("Ban: " + log::escapeLogText(c.nickName) + " [" + c.peerIp + "] by " +
                      log::escapeLogText(r.sender.nickName));
          nickName = c.nickName;
          room = c.room;
          domainName = c.domainName;
          banNotice.to(c);
          m.texts.append(&SharedTexts::blackList, c.peerIp + "#");
          cleanUpClient(m, c);
          c.connection.closeAfterFlush();
        } catch (const std::exception&) {
          code = ErrorCode::BanFailed;
        }
      });
    }
    if (!banned) {
      code = ErrorCode::BanNoSuchUser;
    } else {
      FrameFanout notice(m, makeFrame(Notice("disconnect").sentFrom(nickName).text()));
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
        if (c.isLoggedIn && c.room == room && c.domainName == domainName && c.nickName != nickName)
          notice.to(c);
      });
    }
  }
  return r.answer(code);
}

ErrorCode adminMessageCode(const std::string& who, const std::string& sendTo, bool hasData) {
  if (who.empty()) return ErrorCode::AdminMsgNoAudience;
  if (who != "all" && sendTo.empty()) return ErrorCode::AdminMsgNoRecipient;
  if (!hasData) return ErrorCode::AdminMsgNoData;
  return ErrorCode::Ok;
}

AdminMessageReach sendAdminMessage(SocketParts& m, const std::string& who, const std::string& sendTo,
                                   const std::string& dataXml) {
  FrameFanout notice(m, makeFrame(Notice("adminMsg").sentFrom("admin").content(dataXml).text()));
  AdminMessageReach reach;
  ContextsLock lock(m);
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    if (!c.isLoggedIn) return;
    ++reach.loggedIn;
    bool addressed = who == "all" || (who == "domain" && c.domainName == sendTo) ||
                     (who == "room" && c.room == sendTo) || (who == "user" && c.nickName == sendTo);
    if (!addressed) return;
    notice.to(c);
    ++reach.addressed;
  });
  return reach;
}

std::optional<Answer> actionAdminMsg(ActionRequest& r) {
  SocketParts& m = r.m;
  ErrorCode code = adminRightsCode(r);
  pugi::xml_node e = r.element("adminMsg");
  std::string who = e.attribute("who").value();
  std::string sendTo = e.attribute("sendTo").value();
  pugi::xml_node data = e.child("data");
  if (code == ErrorCode::Ok) code = adminMessageCode(who, sendTo, bool(data));
  if (code == ErrorCode::Ok && sendAdminMessage(m, who, sendTo, xml::compact(data)).loggedIn <= 1)
    code = ErrorCode::AdminMsgNobodyElse;
  return r.answer(code);
}

}  // namespace parlo::socket
