#pragma once
// The record of one socket connection.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"
#include "core/ThreadAnnotations.h"
#include "net/Connection.h"

namespace parlo {

// The peer as looked up when the connection was accepted, for its admission;
// set before the connection is served, then only read, except that a
// trusted proxy's PROXY header replaces address and host (see TClient).
struct PeerLookup {
  std::string address;
  int32_t port = 0;  // the local port the connection was accepted on
  std::string host;
  std::vector<std::string> errors;  // lines for the error log
};

// The lock contract of a client's fields, for clang's thread-safety
// analysis: the contexts lock of its socket server (ContextsLock, Clients.h)
// guards every field that changes after the connection is served, for reads
// and writes alike, whichever thread reads: the thread serving the
// connection takes a ClientView of them under the lock once per message.
// The analysis knows the lock as one capability for all servers
// (contextsLocked): it checks that a thread holds a contexts lock, not which.
class CAPABILITY("contexts lock") ContextsLockRole {};
extern ContextsLockRole contextsLocked;

// A connection's client id (a GUID's 36 characters), kept in place: a
// string of that length would put them on the heap, one more allocation for
// every connection.
class ClientId {
 public:
  static constexpr size_t kMaxLength = 36;
  ClientId& operator=(std::string_view id) {
    length_ = static_cast<uint8_t>(std::min(id.size(), kMaxLength));
    std::copy_n(id.data(), length_, chars_.data());
    return *this;
  }
  std::string_view view() const { return {chars_.data(), length_}; }
  operator std::string() const { return std::string(view()); }

 private:
  std::array<char, kMaxLength> chars_{};
  uint8_t length_ = 0;
};

// The protocol's record of one socket connection, owned by the connection.
class TClient final : public net::ConnectionSession {
 public:
  TClient(net::Connection& c, PeerLookup lookup)
      : connection(c), acceptedAt(std::chrono::steady_clock::now()),
        peerLookup(std::make_unique<PeerLookup>(std::move(lookup))) {}

  net::Connection& connection;  // the owner: sends, closes
  const std::chrono::steady_clock::time_point acceptedAt;
  // Read and written by the thread serving the connection only, and given
  // up once the connection is admitted (its address and name live on in
  // peerIp and hostName); the header timer (on the main thread) reads the
  // address only after it has taken awaitingProxyHeader, when nothing
  // writes it any more and the connection cannot be admitted.
  std::unique_ptr<PeerLookup> peerLookup;
  // A trusted proxy's connection whose PROXY header has not come yet. Set
  // before the connection is served; cleared once, by whichever takes it
  // first: the serving thread with the header, or the header timer.
  std::atomic<bool> awaitingProxyHeader{false};

  std::string peerIp GUARDED_BY(contextsLocked);
  int32_t localPort GUARDED_BY(contextsLocked) = 0;
  ClientId clientId GUARDED_BY(contextsLocked);
  std::string hostName GUARDED_BY(contextsLocked);
  std::string nickName GUARDED_BY(contextsLocked);
  std::string domainName GUARDED_BY(contextsLocked);
  bool isAdmin GUARDED_BY(contextsLocked) = false;
  TDateTime connectTime GUARDED_BY(contextsLocked) = 0;
  TDateTime lastMessageTime GUARDED_BY(contextsLocked) = 0;
  int32_t errorCount GUARDED_BY(contextsLocked) = 0;

  std::string room GUARDED_BY(contextsLocked);
  // A node of a cluster: the room's event number of the client's entry into
  // `room` (RoomEvents.h); notices of later entries and leaves reach it.
  int64_t roomEntryEvent GUARDED_BY(contextsLocked) = 0;
  // A node of a cluster: while a move to a room awaits the store's answer,
  // the arrival number (RoomEvents.h) of the first event of its room that
  // waits with it; 0 otherwise.
  uint64_t roomMoveHeldFrom GUARDED_BY(contextsLocked) = 0;
  bool isLoggedIn GUARDED_BY(contextsLocked) = false;
  // A node of a cluster: the connection has closed and its leave handling
  // has begun; an answer that comes later from the store changes nothing.
  bool left GUARDED_BY(contextsLocked) = false;
  std::string roomTally GUARDED_BY(contextsLocked) = "#";
  std::string variableTally GUARDED_BY(contextsLocked) = "#";

  // Set once the first login or administrator login succeeds; read by the
  // reader without a lock for the length limit of unfinished input.
  std::atomic<bool> hasLoggedIn{false};
};

// The client of a connection of the socket server.
inline TClient& clientOf(net::Connection& c) { return static_cast<TClient&>(*c.session()); }
inline const TClient& clientOf(const net::Connection& c) { return static_cast<const TClient&>(*c.session()); }

// What an action needs to know of its sender, read once under the lock.
struct ClientView {
  std::string peerIp;
  std::string nickName;
  std::string domainName;
  std::string room;
  bool isLoggedIn = false;
  bool isAdmin = false;
  int32_t localPort = 0;
};

}  // namespace parlo
