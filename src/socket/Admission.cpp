// Admission of connections: address lists, limits, and the idle sweep.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/FramedList.h"
#include "core/Platform.h"
#include "log/LogEscape.h"
#include "socket/Answer.h"
#include "socket/Clients.h"
#include "socket/Leave.h"
#include "socket/Send.h"
#include "socket/SocketParts.h"
#include "socket/XmlSocketHandler.h"

namespace parlo::socket {

namespace {
constexpr int kSweepEvery = 50;
constexpr size_t kMaxHostName = 50;
// The length is given because the text begins with a NUL: built from the bare literal, the string
// would end there and be empty.
const std::string kTerminator("\0\r\n", 3);

// Writes the peer's IPv4 address in dotted form. On failure `address` is left as it was and
// `error` holds the system's text, which lookUpPeer turns into an error log line.
bool peerAddress(int fd, std::string& address, std::string& error) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    error = std::strerror(errno);
    return false;
  }
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text)) {
    error = std::strerror(errno);
    return false;
  }
  address = text;
  return true;
}

}  // namespace

bool hostByAddress(const std::string& address, std::string& host, std::string& error) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &sin.sin_addr) != 1) {
    error = "Invalid address " + address;
    return false;
  }
  char name[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name an error; otherwise the call would succeed with
  // the address itself as the name. Failures come back as rc, hence gai_strerror and not strerror.
  int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, name, sizeof name, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    error = gai_strerror(rc);
    return false;
  }
  host = std::string(name).substr(0, kMaxHostName);
  return true;
}

// Never fails as a whole: a part that cannot be found becomes "unknown" (and the port 0 when the
// address is missing). The error lines are only collected here; xmlServerConnect logs them.
PeerLookup lookUpPeer(int fd, int32_t acceptedPort, HostNameCache& hostNames) {
  PeerLookup p;
  std::string error;
  p.port = acceptedPort;
  if (!peerAddress(fd, p.address, error)) {
    p.address = "unknown";
    p.port = 0;
    p.errors.push_back("PeerIP socket: " + error);
  }
  if (!hostNames.lookUp(p.address, p.host, error)) {
    p.host = "unknown";
    p.errors.push_back("HostByAddress socket: " + error);
  }
  return p;
}

// Half of maxUsers, rounded up: 5 gives 3, 1 gives 1. Widening before the addition keeps the
// largest int32_t from overflowing. Without a user limit the result is 0, which xmlServerConnect
// does not use.
size_t preLoginShare(int32_t maxUsers) { return maxUsers > 0 ? (static_cast<size_t>(maxUsers) + 1) / 2 : 0; }

namespace {
// Connections that have not logged in hold their whole share and one more
// arrives: the one that has waited longest makes room, ended as a login
// time-out ends a connection. A connection that logged in meanwhile stays.
void endLongestWait(SocketParts& m, TClient& waiting) {
  std::string where;
  {
    ContextsLock lock(m);
    // The caller chose this client under an earlier hold of the lock, so its state is tested again
    // here.
    if (waiting.isLoggedIn || waiting.connection.closing()) return;
    where = waiting.peerIp + " [" + log::escapeLogText(waiting.hostName) + "]";
  }
  m.log.logServer("Disconnect login share: " + where);
  actionDisconnect(m, waiting, "", true);
}
}  // namespace

bool refusedByAddressLists(SocketParts& m, const std::string& address) {
  if (m.texts.contains(&SharedTexts::blackList, "#" + address + "#")) {
    m.log.logServer("Socket disconnect black-list: " + address);
    return true;
  }
  std::string whiteList = m.texts.get(&SharedTexts::whiteList);
  if (whiteList.size() > 15 && !inFramedList(whiteList, address)) {
    m.log.logServer("Socket disconnect white-list: " + address);
    return true;
  }
  return false;
}

// Runs the tests in order: server state, address lists, memory, then connection counts. Only a
// connection that passes them all gets its fields filled in. The first two abort without a word;
// the later ones send a disconnect notice first.
void xmlServerConnect(SocketParts& m, TClient& client) {
  if (!m.socketServer.acceptingConnections.load() || m.socketServer.cutOffFromCluster.load()) {
    client.connection.abort();
    return;
  }
  // These references point into peerLookup, so it may be released only after their last use, at
  // the end of this function.
  const PeerLookup& peer = *client.peerLookup;
  const std::string& address = peer.address;
  const std::string& host = peer.host;
  int32_t port = peer.port;
  for (auto& e : peer.errors) m.log.logError(e);
  if (refusedByAddressLists(m, address)) {
    client.connection.abort();
    return;
  }
  // fetch_add returns the value before the addition, so the 50th connection since the last reset
  // runs the sweep. It comes before the counting below, so clients it closes no longer take a
  // place.
  if (m.socketServer.connectionCounter.fetch_add(1) + 1 >= kSweepEvery) {
    m.socketServer.connectionCounter = 0;
    sweepIdleClients(m);
  }
  std::optional<DisconnectReason> refusal;
  if (m.socketServer.settings.maxMemory > 0) {
    uint64_t rss = residentSetBytes();
    m.socketServer.lastWorkingSet = rss;
    // The shift turns bytes into whole MiB: with maxMemory 512, refusal begins at 513. A reading
    // of 0 refuses nobody.
    if (rss != 0 && (rss >> 20) > m.socketServer.settings.maxMemory)
      refusal = DisconnectReason::OutOfMemory;
  }
  std::shared_ptr<net::Connection> longestWaiting;
  if (!refusal) {
    size_t count = 0, notLoggedIn = 0, fromAddress = 0;
    int32_t perAddress = m.socketServer.settings.maxConnectionsPerAddress;
    int32_t maxUsers = m.socketServer.settings.maxUsers;
    // Without either limit nothing below is used: no walk of every connection
    // for each one admitted.
    if (maxUsers > 0 || perAddress > 0) {
      ContextsLock lock(m);
      for (auto& entry : lock.entries()) {
        const TClient& c = ContextsLock::client(entry);
        // A connection the server is closing (refused, timed out, made room)
        // holds no place, though it stays listed until its last bytes are out.
        if (c.connection.closing()) continue;
        ++count;
        // The connection being admitted is one of those not logged in; it has
        // no address yet and is not counted for its address.
        if (!c.isLoggedIn) {
          ++notLoggedIn;
          // List order is arrival order: the first admitted one has waited longest.
          if (!longestWaiting && !c.peerIp.empty()) longestWaiting = entry;
        }
        if (perAddress > 0 && c.peerIp == address) ++fromAddress;
      }
    }
    // The two comparisons differ because the new connection is in `count` but not in
    // `fromAddress`. With maxUsers 100 the 101st is refused (101 > 100); with 3 per address the
    // fourth is refused (3 >= 3).
    if ((maxUsers > 0 && count > static_cast<size_t>(maxUsers)) ||
        (perAddress > 0 && fromAddress >= static_cast<size_t>(perAddress)))
      refusal = DisconnectReason::TooManyConnections;
    // The longest waiting client is kept only if this connection is admitted and the share is
    // exceeded: with maxUsers 10 the share is 5, so the sixth connection not logged in displaces
    // one.
    if (refusal || maxUsers <= 0 || notLoggedIn <= preLoginShare(maxUsers)) longestWaiting.reset();
  }
  std::string where = address + ":" + std::to_string(port) + " [" + log::escapeLogText(host) + "]";
  if (refusal) {
    if (client.connection.closing()) return;
    m.log.logServer("Disconnect connect: " + where);
    // The notice is queued before the close, and closeAfterFlush lets it go out; an abort here
    // could lose it.
    sendRaw(m, client, "<protocol>" + disconnectNotice(*refusal) + "</protocol>" + kTerminator);
    client.connection.closeAfterFlush();
    return;
  }
  if (longestWaiting) endLongestWait(m, ContextsLock::client(longestWaiting));
  TDateTime now = m.clock.nowDateTime();
  {
    ContextsLock lock(m);
    // A non-empty peerIp marks the client as admitted for the sweeps and the longest-wait choice.
    // It is set in the same hold as connectTime, since an address with a connectTime of 0 would
    // look long expired.
    client.peerIp = address;
    client.localPort = port;
    client.clientId = newClientId();
    client.hostName = host;
    client.isLoggedIn = false;
    client.nickName.clear();
    client.domainName.clear();
    client.room.clear();
    client.connectTime = client.lastMessageTime = now;
    client.isAdmin = false;
    client.roomTally = client.variableTally = "#";
    client.errorCount = 0;
    lock.reindex(client);
  }
  m.log.logServer("Connect socket: " + where);
  client.peerLookup.reset();  // peerIp and hostName hold what is still needed
}

bool loginTimedOut(SocketParts& m, const TClient& client, TDateTime now) {
  // Strictly more than the limit: with a loginTimeOut of 30, a client at exactly 30 seconds stays.
  // The caller holds the contexts lock, which guards both fields.
  return !client.isLoggedIn && secondsBetween(client.connectTime, now) > m.socketServer.settings.loginTimeOut;
}

// Makes no test of its own; the caller has to establish that the login time is over.
void endLoginTimeOut(SocketParts& m, TClient& client) {
  std::string where;
  {
    ContextsLock lock(m);
    where = client.peerIp + " [" + log::escapeLogText(client.hostName) + "]";
  }
  m.log.logServer("Test time: " + where);
  actionDisconnect(m, client, "", true);
}

void closeExpiredLogins(SocketParts& m) {
  TDateTime now = m.clock.nowDateTime();
  std::vector<std::shared_ptr<net::Connection>> expired;
  {
    // Only collects under the lock; endLoginTimeOut takes it again for each client. The shared
    // pointers keep the connections alive between the two holds.
    ContextsLock lock(m);
    for (auto& entry : lock.entries()) {
      TClient& c = ContextsLock::client(entry);
      if (!c.peerIp.empty() && !c.connection.closing() && loginTimedOut(m, c, now)) expired.push_back(entry);
    }
  }
  // A client that logged in meanwhile keeps its connection: the test is made
  // again under the lock, one client at a time.
  for (auto& entry : expired) {
    TClient& c = ContextsLock::client(entry);
    bool stillOut;
    {
      ContextsLock lock(m);
      stillOut = !c.connection.closing() && loginTimedOut(m, c, now);
    }
    if (stillOut) endLoginTimeOut(m, c);
  }
}

void sweepIdleClients(SocketParts& m) {
  ContextsLock lock(m);
  auto& list = lock.entries();
  // The bound ends the walk after one look per entry and one more, even if the list changes during
  // a clean-up.
  size_t bound = list.size() + 1, looked = 0, i = 0;
  TDateTime now = m.clock.nowDateTime();
  while (i < list.size() && looked < bound) {
    ++looked;
    // A copy, not a reference: it keeps the client alive when its entry leaves the list.
    std::shared_ptr<net::Connection> entry = list[i];
    TClient& c = ContextsLock::client(entry);
    try {
      bool expired = !c.peerIp.empty() &&
                     (loginTimedOut(m, c, now) ||
                      secondsBetween(c.lastMessageTime, now) > m.socketServer.settings.userIdleTime);
      if (!expired) {
        ++i;
      } else {
        m.log.logServer("Disconnect control client: " + log::escapeLogText(c.nickName) + " [" + c.peerIp + "]");
        if (c.isLoggedIn) {
          // Logged out and reindexed first, so the client no longer counts as logged in while its
          // clean-up runs.
          c.isLoggedIn = false;
          lock.reindex(c);
          cleanUpClient(m, c);
        }
        c.connection.closeAfterFlush();
        // The clean-up may have changed the list, so the slot is erased only if it still holds
        // this client. `i` stays put, because the next entry moves into the slot.
        if (i < list.size() && list[i] == entry) lock.eraseAt(i);
      }
    } catch (const std::exception& e) {
      m.log.logError(std::string("Control Client: ") + e.what());
      // A client whose removal throws is passed over, so one failure does not stop the sweep.
      ++i;
    }
  }
}

}  // namespace parlo::socket
