#include "socket/Leave.h"

#include "core/FramedList.h"
#include "log/LogEscape.h"
#include "registry/RegistryLocks.h"
#include "socket/Answer.h"
#include "socket/ClusterDelivery.h"
#include "socket/Clients.h"
#include "socket/RegistryNotices.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

namespace {
// The members of `roomName` on this node but the sender, and with
// `elsewhere` those on the other nodes of a cluster.
void tellRoom(SocketParts& m, const ClientView& sender, const std::string& body, const std::string& roomName,
              bool elsewhere, int64_t event) {
  // Declared before the lock and so destroyed after it: the counting and protocol logging in its
  // destructor run once this function's own hold of the contexts lock has ended.
  FrameFanout frame(m, makeFrame(body));
  ContextsLock lock(m);
  lock.forEachInRoom(sender.domainName, roomName, [&](TClient& c) REQUIRES(contextsLocked) {
    if (c.nickName != sender.nickName) frame.to(c);
  });
  if (elsewhere) tellRoomElsewhere(m, sender.domainName, roomName, sender.nickName, body, event);
}
}  // namespace

ErrorCode sendAllMsg(SocketParts& m, const ClientView& sender, const std::string& body, const std::string& roomName,
                     int64_t event) {
  if (roomName.empty()) return ErrorCode::NoSuchRoomOrWrongPassword;
  tellRoom(m, sender, body, roomName, true, event);
  return ErrorCode::Ok;
}

namespace {
// In a cluster: marks the client as gone (a login answered later is taken
// back) and frees its nickname in the store, which numbers its leave from
// its room, tells the room's members on the other nodes, and cleans up
// after it.
void releaseSharedLogin(SocketParts& m, TClient& client) {
  auto users = m.socketServer.sharedUsers();
  if (!users) return;
  std::string domainName, nickName, clientId;
  {
    ContextsLock lock(m);
    client.left = true;
    if (!client.isLoggedIn || client.isAdmin) return;
    domainName = client.domainName;
    nickName = client.nickName;
    clientId = client.clientId;
  }
  users->release(domainName, nickName, clientId);
}
}  // namespace

void xmlServerDisconnect(SocketParts& m, TClient& client) {
  releaseSharedLogin(m, client);
  ClientView view = viewOf(m, client);
  if (view.peerIp.empty()) return;
  m.log.logServer("Disconnect: " + log::escapeLogText(view.nickName) + " [" + view.peerIp + "]");
  try {
    // In a cluster the other nodes hear of it from the release.
    if (!view.room.empty())
      tellRoom(m, view, Notice("disconnect").sentFrom(view.nickName).text(), view.room, false, 0);
    cleanUpClient(m, client);
  } catch (const std::exception& e) {
    m.log.logError(std::string("disconnect A2: ") + e.what());
  }
  // Stands outside the try, so a std::exception from the notice or the clean-up does not leave the
  // context in the list.
  m.socketServer.tcpServer().removeContext(&client.connection);
}

void cleanUpClient(SocketParts& m, TClient& client) {
  // In a cluster the store cleans up after a user who leaves (releaseSharedLogin).
  if (m.socketServer.sharedUsers()) return;
  bool rooms, variables;
  std::string nickName, domainName;
  {
    ContextsLock lock(m);
    rooms = client.roomTally.size() > 3;
    variables = client.variableTally.size() > 3;
    if (!rooms && !variables) return;
    nickName = client.nickName;
    domainName = client.domainName;
  }
  std::string removed = "#";
  auto& reg = m.registries;
  if (rooms) {
    RegistryWriteLock lock(reg);
    try {
      for (auto it = reg.rooms.begin(); it != reg.rooms.end();) {
        if (it->domainName == domainName && !it->ownerNickName.empty() && it->ownerNickName == nickName &&
            !it->isPermanent) {
          removed += it->name + "#";
          it = reg.rooms.erase(it);
        } else {
          ++it;
        }
      }
    } catch (const std::exception& e) {
      m.log.logError(std::string("Delete room: ") + e.what());
    }
  }
  {
    ContextsLock lock(m);
    client.roomTally = "#";
  }
  if (variables) {
    RegistryWriteLock lock(reg);
    try {
      for (auto it = reg.variables.begin(); it != reg.variables.end();) {
        if (it->domainName == domainName && !it->ownerNickName.empty() && it->ownerNickName == nickName &&
            inFramedList(removed, it->roomName))
          it = reg.variables.erase(it);
        else
          ++it;
      }
    } catch (const std::exception& e) {
      m.log.logError(std::string("Delete variable: ") + e.what());
    }
  }
  {
    ContextsLock lock(m);
    client.variableTally = "#";
  }
  try {
    tellRoomsCleanedUp(m, domainName, nickName, removed);
  } catch (...) {
  }
}

std::vector<std::shared_ptr<net::Connection>> endEverySession(SocketParts& m, const std::string& linePrefix) {
  ContextsLock lock(m);
  std::vector<std::shared_ptr<net::Connection>> ending = lock.entries();
  for (auto& entry : ending) {
    TClient& c = ContextsLock::client(entry);
    // Caught per connection, so one failure does not keep the remaining sessions from being ended.
    try {
      m.log.logServer(linePrefix + log::escapeLogText(c.nickName) + " [" + c.peerIp + "]");
      if (c.isLoggedIn) {
        sendMsg(m, c, disconnectNotice(DisconnectReason::ServerStopping));
        cleanUpClient(m, c);
      }
      c.connection.closeAfterFlush();
    } catch (const std::exception& e) {
      m.log.logError(std::string("Stop socket server odhlaseni: ") + e.what());
    }
  }
  return ending;
}

}  // namespace parlo::socket
