#include "socket/Clients.h"

namespace parlo::socket {

ClientView viewOf(ServerContext& m, TClient& client) {
  ContextsLock lock(m);
  return ClientView{client.peerIp, client.nickName, client.domainName, client.room, client.isLoggedIn, client.isAdmin};
}

}  // namespace parlo::socket
