#include "socket/Clients.h"

namespace parlo {

ContextsLockRole contextsLocked;

}  // namespace parlo

namespace parlo::socket {

ClientView viewOf(SocketParts& m, TClient& client) {
  ContextsLock lock(m);
  return ClientView{client.peerIp, client.nickName, client.domainName, client.room, client.isLoggedIn, client.isAdmin,
                    client.localPort};
}

}  // namespace parlo::socket
