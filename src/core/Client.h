#pragma once
// The record of one socket connection.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "net/Connection.h"

namespace parlo {

// The peer as looked up when the connection was accepted, before admission;
// set before the connection is served, then only read.
struct PeerLookup {
  std::string address;
  int32_t port = 0;
  std::string host;
  std::vector<std::string> errors;  // lines for the error log
};

// Locking: every field below is guarded by the socket server's contexts lock
// for writes, and for reads by any thread other than the one serving the
// connection (its handlers run on one I/O thread at a time).
// The serving thread may read without the lock the fields that only
// it writes (peerIp, localPort, clientId, hostName, nickName, domainName,
// isAdmin, connectTime, lastMessageTime, errorCount); `room`, `isLoggedIn`
// and the tallies are also written by other threads (room removal, the idle
// sweep, the stop), so it reads those under the lock too.
class TClient : public net::Connection {
 public:
  TClient(int fd, net::SendFlusher& flusher, size_t queueLimitBytes, int32_t port)
      : Connection(fd, flusher, queueLimitBytes), acceptedPort(port) {}

  const int32_t acceptedPort;  // the server endpoint's port, known at accept
  PeerLookup peerLookup;

  std::string peerIp;
  int32_t localPort = 0;
  std::string clientId;
  std::string hostName;
  std::string nickName;
  std::string domainName;
  std::string room;
  bool isLoggedIn = false;
  bool isAdmin = false;
  TDateTime connectTime = 0;
  TDateTime lastMessageTime = 0;
  std::string roomTally = "#";
  std::string variableTally = "#";
  int32_t errorCount = 0;
  // Set once the first login or administrator login succeeds; read by the
  // reader without a lock for the length limit of unfinished input.
  std::atomic<bool> hasLoggedIn{false};
};

// What an action needs to know of its sender, read once under the lock.
struct ClientView {
  std::string peerIp;
  std::string nickName;
  std::string domainName;
  std::string room;
  bool isLoggedIn = false;
  bool isAdmin = false;
};

}  // namespace parlo
