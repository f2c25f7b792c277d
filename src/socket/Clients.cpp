/*
 * Defines the lock role that the thread-safety annotations name, and copies a client's guarded
 * fields into a ClientView that stays readable after the lock is released.
 */
#include "socket/Clients.h"

namespace parlo {

ContextsLockRole contextsLocked;

}  // namespace parlo

namespace parlo::socket {

ClientView viewLocked(const TClient& client) {
  return ClientView{client.peerIp,     client.nickName, client.domainName, client.room,
                    client.isLoggedIn, client.isAdmin,  client.localPort};
}

ClientView viewOf(SocketParts& m, TClient& client) {
  ContextsLock lock(m);
  return viewLocked(client);
}

}  // namespace parlo::socket
