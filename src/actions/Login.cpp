// login and roomLogin.
#include "actions/Actions.h"
#include "core/FramedList.h"
#include "log/LogEscape.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Lookups.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

namespace {
// Whether the nickname is reserved or in use in the domain (ASCII case ignored).
bool nickNameTaken(ContextsLock& lock, const std::string& domainName, const std::string& nickName,
                   const std::string& reserved) REQUIRES(contextsLocked) {
  std::string upper = toUpperAscii(nickName);
  if (inFramedList(toUpperAscii(reserved), upper)) return true;
  if (nickName.find('#') == std::string::npos) return lock.nickNameInUse(domainName, nickName);
  // A name with the separator in it is matched against the framed list of
  // the domain's names, as it always was.
  std::string names = "#";
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    if (c.domainName == domainName) names += c.nickName + "#";
  });
  return inFramedList(toUpperAscii(names), upper);
}

// What a node of a cluster finds itself, in the order an answer gives it:
// the nickname's length, a reserved nickname (or, for a name with the
// separator, one in use here), the domain's password. The store adds the
// domain's limit and the cluster's nicknames (SharedUsers).
ErrorCode localLoginVerdict(ContextsLock& lock, const LoginFound& domain, const std::string& domainName,
                            const std::string& nickName, const std::string& reserved) REQUIRES(contextsLocked) {
  if (nickName.size() < 4 || nickName.size() > 25) return ErrorCode::NickNameLength;
  if (nickNameTaken(lock, domainName, nickName, reserved)) return ErrorCode::NickNameTaken;
  if (!domain.found) return ErrorCode::WrongDomainOrPassword;
  return ErrorCode::Ok;
}

// Records a login the checks let through.
void admitLogin(ContextsLock& lock, TClient& client, const std::string& domainName,
                const std::string& nickName) REQUIRES(contextsLocked) {
  client.domainName = domainName;
  client.nickName = nickName;
  client.isLoggedIn = true;
  client.isAdmin = false;
  lock.reindex(client);
  client.hasLoggedIn = true;
}

void logLogin(SocketParts& m, const std::string& nickName, const std::string& peerIp) {
  m.log.logServer("Login: " + log::escapeLogText(nickName) + " [" + peerIp + "]");
}

// The store's verdict has come: records the login (unless the client has
// left meanwhile: the claim is then taken back), answers, and lets the
// client's next messages in.
void finishSharedLogin(SocketParts& m, net::Connection& connection, cluster::SharedUsers& users,
                       const cluster::LoginClaim& claim, std::optional<int> verdict, const std::string& action,
                       const std::string& sid) {
  TClient& client = clientOf(connection);
  ErrorCode code = verdict ? static_cast<ErrorCode>(*verdict) : ErrorCode::StoreOutOfReach;
  bool admitted = false;
  std::string peerIp;
  if (code == ErrorCode::Ok) {
    ContextsLock lock(m);
    admitted = !client.left && !client.isLoggedIn;
    if (admitted) admitLogin(lock, client, claim.domain, claim.nickName);
    peerIp = client.peerIp;
  }
  if (code == ErrorCode::Ok && !admitted) {
    users.release(claim.domain, claim.nickName, claim.clientId);
  } else {
    if (admitted) logLogin(m, claim.nickName, peerIp);
    Answer answer(action, code, sid);
    if (admitted) answer.attribute("clientId", claim.clientId);
    sendMsg(m, client, answer.text());
  }
  connection.resumeReading();
}

// A node of a cluster asks the store, which holds every node's users; the
// client's reading waits for the answer, so that its next messages see the
// login done.
std::optional<Answer> claimSharedLogin(ActionRequest& r, std::shared_ptr<cluster::SharedUsers> users,
                                       const LoginFound& domain, const std::string& domainName,
                                       const std::string& nickName, const std::string& reserved) {
  cluster::LoginClaim claim{domainName, nickName, "", domain.maxUsers, 0};
  {
    ContextsLock lock(r.m);
    claim.localVerdict = static_cast<int>(localLoginVerdict(lock, domain, domainName, nickName, reserved));
    claim.clientId = r.client.clientId;
  }
  std::shared_ptr<net::Connection> connection = r.client.connection.shared_from_this();
  connection->pauseReading();
  SocketParts* m = &r.m;
  users->claim(claim, [m, connection, users, claim, action = std::string(r.action), sid = r.sid](std::optional<int> verdict) {
    finishSharedLogin(*m, *connection, *users, claim, verdict, action, sid);
  });
  return std::nullopt;
}

// The domain's user limit, the nickname's length and whether it is taken,
// and the domain's password, in that order.
ErrorCode loginCheck(ContextsLock& lock, const LoginFound& domain, const std::string& domainName,
                     const std::string& nickName, const std::string& reserved) REQUIRES(contextsLocked) {
  if (domain.maxUsers >= 1 && lock.domainCount(domainName) >= static_cast<size_t>(domain.maxUsers))
    return ErrorCode::DomainFull;
  return localLoginVerdict(lock, domain, domainName, nickName, reserved);
}
}  // namespace

std::optional<Answer> actionLogin(ActionRequest& r) {
  SocketParts& m = r.m;
  if (!r.sender.domainName.empty() && r.sender.isLoggedIn) return r.answer(ErrorCode::AlreadyLoggedIn);
  pugi::xml_node e = r.element("login");
  std::string nickName = e.attribute("nickName").value();
  std::string domainName = e.attribute("domainName").value();
  LoginFound domain = findDomainLogin(m, domainName, e.attribute("domainPassword").value());
  std::string reserved = m.texts.get(&SharedTexts::reservedNickNames);
  if (auto users = m.socketServer.sharedUsers())
    return claimSharedLogin(r, std::move(users), domain, domainName, nickName, reserved);
  std::string clientId;
  {
    // Checked where the login is stored: two logins of one nickname at the
    // same moment cannot both pass, nor two logins pass the domain's limit.
    ContextsLock lock(m);
    ErrorCode code = loginCheck(lock, domain, domainName, nickName, reserved);
    if (code != ErrorCode::Ok) return r.answer(code);
    clientId = r.client.clientId;
    admitLogin(lock, r.client, domainName, nickName);
  }
  logLogin(m, nickName, r.sender.peerIp);
  return r.answer(ErrorCode::Ok).attribute("clientId", clientId);
}

std::optional<Answer> actionRoomLogin(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element("roomLogin");
  std::string roomName = e.attribute("room").value();
  std::string password = e.attribute("password").value();
  ErrorCode code = ErrorCode::Ok;
  LoginFound room = findRoomLogin(m, r.sender.domainName, roomName, password);
  if (!room.found) code = ErrorCode::NoSuchRoomOrWrongPassword;
  if (room.found && room.maxUsers > 0) {
    int32_t count = 0;
    {
      ContextsLock lock(m);
      lock.forEachInRoom(r.sender.domainName, roomName, [&](TClient& c) REQUIRES(contextsLocked) {
        if (c.nickName != r.sender.nickName) ++count;
      });
    }
    if (count >= room.maxUsers) code = ErrorCode::RoomFull;
  }
  if (code != ErrorCode::Ok) return r.answer(code);
  {
    // Leaving the old room, entering the new one and telling both happen in
    // one hold of the contexts lock: of two clients entering at once, only
    // the later one is announced to the earlier.
    ContextsLock lock(m);
    std::string oldRoom = r.client.room;
    if (!oldRoom.empty() && oldRoom != roomName)
      sendAllMsg(m, r.sender, Notice("disconnect").sentFrom(r.sender.nickName).text(), oldRoom);
    r.client.room = roomName;
    lock.reindex(r.client);
    code = sendAllMsg(m, r.sender,
                      Notice("roomLogin").sentFrom(r.sender.nickName).shortData({{"room", roomName}}).text(), roomName);
  }
  return r.answer(code);
}

}  // namespace parlo::socket
