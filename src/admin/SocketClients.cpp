/*
 * Walks the live socket connections under the contexts lock, either copying them into rows for
 * display or looking for the first one with a given nickname to ban it. The rows are copies, so a
 * caller may keep them after the lock is gone.
 */
#include "admin/SocketClients.h"

#include "socket/Ban.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"

namespace parlo::admin {

std::vector<SocketClientRow> socketClientRows(socket::SocketParts& m) {
  std::vector<SocketClientRow> rows;
  socket::ContextsLock lock(m);
  rows.reserve(lock.entries().size());
  lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
    rows.push_back(SocketClientRow{c.connectTime, c.peerIp, c.nickName, c.domainName, c.room, c.isLoggedIn, c.isAdmin});
  });
  return rows;
}

std::optional<std::string> banSocketClient(socket::SocketParts& m, const std::string& nickName, const std::string& reason) {
  if (nickName.empty()) return std::nullopt;
  socket::ContextsLock lock(m);
  for (auto& entry : lock.entries()) {
    TClient& c = socket::ContextsLock::client(entry);
    if (c.nickName == nickName) {
      socket::sendMsg(m, c, socket::adminBanNotice(reason));
      m.texts.append(&SharedTexts::blackList, c.peerIp + "#");
      if (c.isLoggedIn) socket::cleanUpClient(m, c);
      // The notice is delivered before the connection closes.
      c.connection.closeAfterFlush();
      // Ends the walk at the first match, so the loop does not go on over entries that the
      // clean-up may have changed.
      return c.peerIp;
    }
  }
  return std::nullopt;
}

}  // namespace parlo::admin
