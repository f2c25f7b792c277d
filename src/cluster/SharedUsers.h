#pragma once
// The cluster's logged-in users and the rooms they are in, kept in the
// shared store so that a nickname is taken once in the whole cluster and the
// limits of a domain and a room count every node's users; and the messages
// to users and rooms on other nodes (ClusterBus.h), published through the
// same link, in order. Every change is one script, so that a check and the change
// it allows are one step in the store: two nodes admitting one nickname at
// the same moment cannot both succeed.
//
// Keys (StoreKeys.h): per domain, the hash parlo:{domain}:users (upper-case
// nickname -> "{node index}\n{client id}\n{nickname}"); per node, the set
// parlo:node-users:{index} ("{domain}\n{upper-case nickname}" of each of its
// users), which is what the reaping of a node that died reads; per domain,
// parlo:{domain}:user-rooms (upper-case nickname -> room) and
// parlo:{domain}:room-users (room -> how many users are in it) and
// parlo:{domain}:room-events (room -> its last entry or leave's number).
//
// Threads: any thread calls; the callbacks run on the store link's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cluster/ClusterBus.h"
#include "cluster/SharedRegistry.h"
#include "cluster/StoreLink.h"
#include "cluster/StoreScript.h"

namespace parlo::cluster {

// A login to be admitted by the store.
struct LoginClaim {
  std::string domain;
  std::string nickName;
  std::string clientId;
  int64_t maxUsers = 0;  // the domain's limit; below 1: none
  // What the node found itself, in the order an answer gives them: 0, or
  // the code for a bad length (13), a reserved nickname (12), an unknown
  // domain or wrong password (11). The store adds the domain's limit (14,
  // before all of them) and the nicknames in use (12).
  int localVerdict = 0;
};

// The store's answer to a move into a room. Every entry into a room and
// every leave from one gets the room's next event number, which its notice
// to the other nodes carries (BusMessage::sequence): a node delivers it to
// the members that entered before it, so that of two users entering at once
// on two nodes only the later one is announced to the earlier, as on one
// server.
struct RoomMove {
  long long code = 0;  // 0; 22 (the room is full); -1 (the login is no longer this client's)
  int64_t leaveEvent = 0;  // 0 when the user left no room
  int64_t entryEvent = 0;
};

// A node found gone (its liveness key expired) and reaped by this node.
struct ReapedNode {
  std::string index;
  std::string name;
  long long usersFreed = 0;
};

class SharedUsers {
 public:
  // `domains`: the names of the configured domains.
  SharedUsers(StoreLink& link, std::vector<std::string> domains);

  // The node's index, once it has joined: claims are made under it.
  void setNodeIndex(int64_t index) { nodeIndex_ = index; }
  int64_t nodeIndex() const { return nodeIndex_; }

  // The store's verdict: 0 (admitted and recorded), 14, 13, 12 or 11; or
  // nullopt when the store could not be asked (the claim is then taken
  // back, in case it was made).
  using ClaimDone = std::function<void(std::optional<long long> code)>;
  void claim(const LoginClaim& login, ClaimDone done);
  // Takes back this node's claim of a user. Kept in the link's queue through
  // an outage, and sent again when the connection broke under it, so that a
  // freed nickname is free in the store once it is back. When the user was
  // in a room, the store publishes its leave (a Left message with the
  // leave's event number) for the other nodes; then it cleans up after the
  // user (SharedRegistry.h).
  void release(const std::string& domain, const std::string& nickName, const std::string& clientId);

  // A number the store answered, or nullopt when it could not be asked.
  using CodeDone = std::function<void(std::optional<long long> code)>;

  // The user enters `room` (leaving its room, if any), unless the room
  // holds `maxUsers` (0: no limit) others on all nodes; nullopt when the
  // store could not be asked.
  using MoveDone = std::function<void(std::optional<RoomMove> move)>;
  void enterRoom(const std::string& domain, const std::string& nickName, const std::string& clientId,
                 const std::string& room, int64_t maxUsers, MoveDone done);

  // The nicknames of the users in `room` of `domain` on all nodes, in no
  // particular order; nullopt when the store could not be asked.
  using MembersDone = std::function<void(std::optional<std::vector<std::string>> nickNames)>;
  void roomMembers(const std::string& domain, const std::string& room, MembersDone done);

  // Publishes a message (a ban) when a user called `target` is logged in
  // in any domain, on any node: `done` gets 1 then, else 0.
  void toUserInAnyDomain(const BusMessage& message, CodeDone done);

  // How many users are logged in on all nodes.
  void userCount(CodeDone done);

  // The users logged in on the other nodes in `domain` (empty: every
  // domain) and in `room` (empty: wherever they are), in no particular
  // order; nullopt when the store could not be asked.
  struct ListedUser {
    std::string nickName;
    std::string room;  // empty when in none
    std::string domain;
  };
  using UsersDone = std::function<void(std::optional<std::vector<ListedUser>> users)>;
  void usersElsewhere(const std::string& domain, const std::string& room, UsersDone done);

  // Publishes a User message when its target is logged in on any node:
  // `done` gets 1 then, 0 when nobody of that nickname is.
  void toUser(const BusMessage& message, CodeDone done);
  // Publishes a Room message; `done` (may be empty: nothing is waited for)
  // gets how many users the room holds on all nodes.
  void toRoom(const BusMessage& message, CodeDone done = {});
  // Publishes any message, without waiting.
  void publish(const BusMessage& message);

  // Reaps every node whose liveness key has expired: frees its users and its
  // index. Each dead node is reaped by one node only. Records for the others
  // whether this node has an administrator logged in (`adminsHere`), and
  // learns whether another has (adminsElsewhere). `done` gets the nodes
  // this call reaped (none when another node had done it, or the store
  // could not be asked), and how many users are logged in on all nodes
  // then (nullopt: unknown).
  using ReapDone = std::function<void(std::vector<ReapedNode> reaped, std::optional<long long> users)>;
  void reapGoneNodes(bool adminsHere, ReapDone done);

  // Whether another node had an administrator logged in at its last
  // heartbeat, or has announced one since (noteAdminsElsewhere): the
  // administrators' copies of messages are published only then. True until
  // the store has first said.
  bool adminsElsewhere() const { return adminsElsewhere_.load(std::memory_order_relaxed); }
  // Another node announced an administrator's login (BusMessage::AdminsHere).
  void noteAdminsElsewhere();

  // The cluster's rooms and variables.
  SharedRegistry& registry() { return registry_; }

  // The value and the node-set member of a claim (StoreKeys.h).
  static std::string claimValue(int64_t index, const std::string& clientId, const std::string& nickName);
  static std::string nodeMember(const std::string& domain, const std::string& nickName);

 private:
  void sendRelease(std::vector<std::string> keys, std::vector<std::string> args, int triesLeft);
  // The reaping step's word; it does not clear an announcement younger
  // than the heartbeat that records it.
  void storeSaysAdminsElsewhere(bool elsewhere);

  StoreLink& link_;
  const std::vector<std::string> domains_;
  std::atomic<int64_t> nodeIndex_{-1};
  std::atomic<bool> adminsElsewhere_{true};
  std::atomic<int64_t> adminsAnnouncedUntil_{0};  // steady clock, milliseconds
  const StoreScript claimScript_, releaseScript_, reapScript_, enterRoomScript_, toUserScript_, toRoomScript_,
      roomMembersScript_, userCountScript_, toUserInAnyDomainScript_, usersElsewhereScript_;
  SharedRegistry registry_;
};

}  // namespace parlo::cluster
