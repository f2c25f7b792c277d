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

std::optional<Answer> actionLogin(ActionRequest& r) {
  SocketParts& m = r.m;
  ErrorCode code = ErrorCode::Ok;
  std::string nickName, domainName, password;
  if (!r.sender.domainName.empty() && r.sender.isLoggedIn) {
    code = ErrorCode::AlreadyLoggedIn;
  } else {
    pugi::xml_node e = r.element("login");
    nickName = e.attribute("nickName").value();
    domainName = e.attribute("domainName").value();
    password = e.attribute("domainPassword").value();
    std::string taken = m.texts.get(&SharedTexts::reservedNickNames);
    int32_t count = 0;
    {
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
        if (c.domainName == domainName) {
          taken += c.nickName + "#";
          ++count;
        }
      });
    }
    LoginFound domain = findDomainLogin(m, domainName, password);
    if (domain.maxUsers >= 1 && count >= domain.maxUsers)
      code = ErrorCode::DomainFull;
    else if (nickName.size() < 4 || nickName.size() > 25)
      code = ErrorCode::NickNameLength;
    else if (inFramedList(toUpperAscii(taken), toUpperAscii(nickName)))
      code = ErrorCode::NickNameTaken;
    else if (!domain.found)
      code = ErrorCode::WrongDomainOrPassword;
  }
  if (code != ErrorCode::Ok) return r.answer(code);
  std::string clientId;
  {
    ContextsLock lock(m);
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
