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

// The domain's user limit, the nickname's length and whether it is taken,
// and the domain's password, in that order.
ErrorCode loginCheck(ContextsLock& lock, const LoginFound& domain, const std::string& domainName,
                     const std::string& nickName, const std::string& reserved) REQUIRES(contextsLocked) {
  if (domain.maxUsers >= 1 && lock.domainCount(domainName) >= static_cast<size_t>(domain.maxUsers))
    return ErrorCode::DomainFull;
  if (nickName.size() < 4 || nickName.size() > 25) return ErrorCode::NickNameLength;
  if (nickNameTaken(lock, domainName, nickName, reserved)) return ErrorCode::NickNameTaken;
  if (!domain.found) return ErrorCode::WrongDomainOrPassword;
  return ErrorCode::Ok;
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
  std::string clientId;
  {
    // Checked where the login is stored: two logins of one nickname at the
    // same moment cannot both pass, nor two logins pass the domain's limit.
    ContextsLock lock(m);
    ErrorCode code = loginCheck(lock, domain, domainName, nickName, reserved);
    if (code != ErrorCode::Ok) return r.answer(code);
    clientId = r.client.clientId;
    r.client.domainName = domainName;
    r.client.nickName = nickName;
    r.client.isLoggedIn = true;
    r.client.isAdmin = false;
    lock.reindex(r.client);
  }
  r.client.hasLoggedIn = true;
  m.log.logServer("Login: " + log::escapeLogText(nickName) + " [" + r.sender.peerIp + "]");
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
