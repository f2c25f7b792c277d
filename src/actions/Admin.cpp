// Administration over the socket: the administrator login, server info,
// restart, ban and messages. The four lists are in AdminLists.cpp.

#include "accounts/AdminLogin.h"
#include "actions/Actions.h"
#include "actions/AdminRights.h"
#include "core/Platform.h"
#include "log/LogEscape.h"
#include "net/TcpServer.h"
#include "socket/AdminMessage.h"
#include "socket/Ban.h"
#include "socket/Clients.h"
#include "socket/ClusterDelivery.h"
#include "socket/HeldAnswer.h"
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
    pugi::xml_node e = r.element;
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
    tellAdminLoginElsewhere(m);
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
    try {
      delay = xml::attrInt(r.element, "time");
    } catch (const xml::ConversionError&) {
      delay = kUnreadableRestartDelay;
    }
    r.m.control.requestRestart(delay);
  }
  return r.answer(code);
}

std::optional<Answer> actionAdminBan(ActionRequest& r) {
  SocketParts& m = r.m;
  ErrorCode code = adminRightsCode(r);
  if (code != ErrorCode::Ok) return r.answer(code);
  pugi::xml_node e = r.element;
  std::string sendTo = e.attribute("sendTo").value();
  std::string text = adminBanNotice(xml::elementText(e.child("data")));
  BanOutcome outcome = banHere(m, sendTo, text, r.sender.nickName);
  code = outcome.failed ? ErrorCode::BanFailed : outcome.banned ? ErrorCode::Ok : ErrorCode::BanNoSuchUser;
  auto users = m.socketServer.sharedUsers();
  if (!users) return r.answer(code);
  // A node of a cluster: the addresses are refused by every node, and the
  // nickname is banned on the others too (in another domain, or there alone).
  tellBlackListElsewhere(m, outcome.addresses);
  cluster::BusMessage ban = banMessage(*users, sendTo, text, r.sender.nickName);
  if (outcome.banned) {
    users->publish(ban);
    return r.answer(code);
  }
  HeldAnswer held(r);
  users->toUserInAnyDomain(ban, [held](std::optional<long long> found) {
    held.send(held.answer(!found ? ErrorCode::StoreOutOfReach : *found ? ErrorCode::Ok : ErrorCode::BanNoSuchUser));
  });
  return std::nullopt;
}

std::optional<Answer> actionAdminMsg(ActionRequest& r) {
  SocketParts& m = r.m;
  ErrorCode code = adminRightsCode(r);
  pugi::xml_node e = r.element;
  std::string who = e.attribute("who").value();
  std::string sendTo = e.attribute("sendTo").value();
  pugi::xml_node data = e.child("data");
  if (code == ErrorCode::Ok) code = adminMessageCode(who, sendTo, bool(data));
  if (code != ErrorCode::Ok || sendAdminMessage(m, who, sendTo, xml::compact(data)).loggedIn > 1)
    return r.answer(code);
  auto users = m.socketServer.sharedUsers();
  if (!users) return r.answer(ErrorCode::AdminMsgNobodyElse);
  // A node of a cluster: whether anybody is logged in on another node is
  // the store's to say.
  HeldAnswer held(r);
  users->userCount([held](std::optional<long long> count) {
    held.send(held.answer(!count ? ErrorCode::StoreOutOfReach
                                 : *count > 0 ? ErrorCode::Ok : ErrorCode::AdminMsgNobodyElse));
  });
  return std::nullopt;
}

}  // namespace parlo::socket
