// login and roomLogin.
#include "core/FramedList.h"
#include "core/Lookups.h"
#include "core/ServerContext.h"
#include "log/LogEscape.h"
#include "socket/Actions.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "xml/XmlEscape.h"

namespace parlo::socket {

// Checks run in a fixed order and the first failure gives the code: user limit, nickname length,
// nickname taken, then domain or password. An unknown domain comes back with maxUsers 0, so it
// passes the limit test and is reported last. Returns true for a refusal as well as a success.
bool actionLogin(ActionRequest& r) {
  ServerContext& m = r.m;
  std::string code = "0";
  std::string nickName, domainName, password;
  if (!r.sender.domainName.empty() && r.sender.isLoggedIn) {
    code = "15";
  } else {
    pugi::xml_node e = r.element("login");
    nickName = e.attribute("nickName").value();
    domainName = e.attribute("domainName").value();
    password = e.attribute("domainPassword").value();
    // Starts with the reserved names and gains "name#" for each client of the domain, so one list
    // search covers both kinds.
    std::string taken = m.texts.get(&SharedTexts::reservedNickNames);
    int32_t count = 0;
    {
      ContextsLock lock(m);
      lock.forEach([&](TClient& c) {
        if (c.domainName == domainName) {
          taken += c.nickName + "#";
          ++count;
        }
      });
    }
    LoginFound domain = findDomainLogin(m, domainName, password);
    // A limit below 1 means no limit. With maxUsers 2 and two clients counted, 2 >= 2 refuses the
    // third.
    if (domain.maxUsers >= 1 && count >= domain.maxUsers)
      code = "14";
    else if (nickName.size() < 4 || nickName.size() > 25)
      code = "13";
    else if (inFramedList(toUpperAscii(taken), toUpperAscii(nickName)))
      code = "12";
    else if (!domain.found)
      code = "11";
  }
  if (code != "0") {
    sendMsg(m, r.client,
            "<response action=\"login\" errorCode=\"" + code + "\" sid=\"" + xml::escape(r.sid) + "\"/>");
    return true;
  }
  {
    // The identity changes in one hold, so a walk over the clients never sees a nickname without
    // its domain; reindex then files the client under the new values.
    ContextsLock lock(m);
    r.client.domainName = domainName;
    r.client.nickName = nickName;
    r.client.isLoggedIn = true;
    r.client.isAdmin = false;
    lock.reindex(r.client);
  }
  r.client.hasLoggedIn = true;
  sendMsg(m, r.client,
          "<response action=\"login\" clientId=\"" + xml::escape(r.client.clientId) + "\" errorCode=\"0\" sid=\"" +
              xml::escape(r.sid) + "\"/>");
  m.logServer("Login: " + log::escapeLogText(nickName) + " [" + r.sender.peerIp + "]");
  return true;
}

// Looks the room up, checks its limit, then moves the client and tells both rooms. A wrong name
// and a wrong password both give "21".
bool actionRoomLogin(ActionRequest& r) {
  ServerContext& m = r.m;
  pugi::xml_node e = r.element("roomLogin");
  std::string roomName = e.attribute("room").value();
  std::string password = e.attribute("password").value();
  std::string code = "0";
  LoginFound room = findRoomLogin(m, r.sender.domainName, roomName, password);
  if (!room.found) code = "21";
  if (room.found && room.maxUsers > 0) {
    int32_t count = 0;
    {
      ContextsLock lock(m);
      lock.forEachInRoom(r.sender.domainName, roomName, [&](TClient& c) {
        // The sender is left out, so someone already inside can enter again: with maxUsers 2, the
        // sender and one other give a count of 1.
        if (c.nickName != r.sender.nickName) ++count;
      });
    }
    if (count >= room.maxUsers) code = "22";
  }
  auto answer = [&](const std::string& c) {
    sendMsg(m, r.client, "<response action=\"roomLogin\" errorCode=\"" + c + "\" sid=\"" + xml::escape(r.sid) + "\"/>");
  };
  if (code != "0") {
    answer(code);
    return true;
  }
  std::string nick = xml::escape(r.sender.nickName);
  {
    // Leaving the old room, entering the new one and telling both happen in
    // one hold of the contexts lock: of two clients entering at once, only
    // the later one is announced to the earlier.
    ContextsLock lock(m);
    std::string oldRoom = r.client.room;
    // Entering the same room again sends no leave notice.
    if (!oldRoom.empty() && oldRoom != roomName)
      sendAllMsg(m, r.sender, "<received action=\"disconnect\" sentFrom=\"" + nick + "\"/>", oldRoom);
    // The room is set and indexed before the announcement, which skips the sender by nickname.
    r.client.room = roomName;
    lock.reindex(r.client);
    code = sendAllMsg(m, r.sender,
                        "<received action=\"roomLogin\" sentFrom=\"" + nick + "\"><data room=\"" +
                            xml::escape(roomName) + "\"/></received>",
                        roomName);
  }
  answer(code);
  return true;
}

}  // namespace parlo::socket
