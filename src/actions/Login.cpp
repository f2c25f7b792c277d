// login and roomLogin.
#include <algorithm>

#include "actions/Actions.h"
#include "core/FramedList.h"
#include "log/LogEscape.h"
#include "socket/Clients.h"
#include "socket/ClusterDelivery.h"
#include "socket/HeldAnswer.h"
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
// left meanwhile: the claim is then taken back) and answers.
void finishSharedLogin(const HeldAnswer& held, cluster::SharedUsers& users, const cluster::LoginClaim& claim,
                       std::optional<long long> verdict) {
  SocketParts& m = held.parts();
  TClient& client = held.client();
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
    return held.release();
  }
  if (admitted) logLogin(m, claim.nickName, peerIp);
  Answer answer = held.answer(code);
  if (admitted) answer.attribute("clientId", claim.clientId);
  held.send(answer);
}

// A node of a cluster asks the store, which holds every node's users; the
// client's next messages wait for the answer.
std::optional<Answer> claimSharedLogin(ActionRequest& r, std::shared_ptr<cluster::SharedUsers> users,
                                       const LoginFound& domain, const std::string& domainName,
                                       const std::string& nickName, const std::string& reserved) {
  cluster::LoginClaim claim{domainName, nickName, "", domain.maxUsers, 0};
  {
    ContextsLock lock(r.m);
    claim.localVerdict = static_cast<int>(localLoginVerdict(lock, domain, domainName, nickName, reserved));
    claim.clientId = r.client.clientId;
  }
  HeldAnswer held(r);
  users->claim(claim, [held, users, claim](std::optional<long long> verdict) {
    finishSharedLogin(held, *users, claim, verdict);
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
  pugi::xml_node e = r.element;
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

namespace {
// The sender leaves its room and enters `roomName`; the members of both
// (on every node) are told. Leaving, entering and telling happen in one hold
// of the contexts lock: of two clients entering at once, only the later one
// is announced to the earlier. In a cluster, `move` is the store's record of
// it, whose event numbers do the same across nodes.
ErrorCode moveToRoom(SocketParts& m, TClient& client, const ClientView& sender, const std::string& roomName,
                     const cluster::RoomMove& move = {}) {
  ContextsLock lock(m);
  std::string oldRoom = client.room;
  if (move.entryEvent > 0) endPendingRoomMove(m, client, oldRoom != roomName ? move.leaveEvent : move.entryEvent);
  if (!oldRoom.empty() && oldRoom != roomName) {
    sendAllMsg(m, sender, Notice("disconnect").sentFrom(sender.nickName).text(), oldRoom, move.leaveEvent);
    if (move.leaveEvent > 0)
      m.socketServer.recentRoomEvents.rememberLeaver(
          sender.domainName, oldRoom,
          {client.connection.weak_from_this(), client.roomEntryEvent, move.leaveEvent, std::chrono::steady_clock::now()});
  }
  client.room = roomName;
  client.roomEntryEvent = move.entryEvent;
  lock.reindex(client);
  ErrorCode code = sendAllMsg(
      m, sender, Notice("roomLogin").sentFrom(sender.nickName).shortData({{"room", roomName}}).text(), roomName,
      move.entryEvent);
  if (move.entryEvent > 0) deliverLaterRoomEvents(m, client);
  return code;
}

// A node of a cluster: the store checks the room's limit over every node's
// users and records the move; the client's next messages wait.
std::optional<Answer> enterSharedRoom(ActionRequest& r, std::shared_ptr<cluster::SharedUsers> users,
                                      const std::string& roomName, int32_t maxUsers) {
  std::string clientId;
  {
    ContextsLock lock(r.m);
    clientId = r.client.clientId;
    holdRoomEvents(r.m, r.client);
  }
  HeldAnswer held(r);
  users->enterRoom(r.sender.domainName, r.sender.nickName, clientId, roomName, std::max(maxUsers, 0),
                   [held, sender = r.sender, roomName](std::optional<cluster::RoomMove> move) {
                     ErrorCode code = !move || move->code < 0 ? ErrorCode::StoreOutOfReach
                                                              : static_cast<ErrorCode>(move->code);
                     if (code == ErrorCode::Ok) {
                       code = moveToRoom(held.parts(), held.client(), sender, roomName, *move);
                     } else {
                       ContextsLock lock(held.parts());
                       endPendingRoomMove(held.parts(), held.client(), 0);
                     }
                     held.send(held.answer(code));
                   });
  return std::nullopt;
}
}  // namespace

std::optional<Answer> actionRoomLogin(ActionRequest& r) {
  SocketParts& m = r.m;
  pugi::xml_node e = r.element;
  std::string roomName = e.attribute("room").value();
  std::string password = e.attribute("password").value();
  LoginFound room = findRoomLogin(m, r.sender.domainName, roomName, password);
  if (!room.found) return r.answer(ErrorCode::NoSuchRoomOrWrongPassword);
  if (auto users = m.socketServer.sharedUsers()) return enterSharedRoom(r, std::move(users), roomName, room.maxUsers);
  if (room.maxUsers > 0) {
    int32_t count = 0;
    {
      ContextsLock lock(m);
      lock.forEachInRoom(r.sender.domainName, roomName, [&](TClient& c) REQUIRES(contextsLocked) {
        if (c.nickName != r.sender.nickName) ++count;
      });
    }
    if (count >= room.maxUsers) return r.answer(ErrorCode::RoomFull);
  }
  return r.answer(moveToRoom(m, r.client, r.sender, roomName));
}

}  // namespace parlo::socket
