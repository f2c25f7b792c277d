#pragma once
// The keys of the shared store, all under "parlo:".
//   parlo:config-hash   the fingerprint of the cluster's domain sections
//   parlo:epoch         set by the first node to find the store empty; a
//                       change means the store lost its data
//   parlo:nodes         hash: node index -> node name (the claimed indexes)
//   parlo:admin-nodes   hash: node index -> 1, the nodes with an
//                       administrator logged in at their last heartbeat
//   parlo:node:{name}   the node's liveness key (its index), expiring
//                       nodeTimeOut after its last heartbeat
//   parlo:{domain}:users  hash: upper-case nickname -> "{node index}\n{client
//                       id}\n{nickname}", the domain's logged-in users
//   parlo:{domain}:user-rooms  hash: upper-case nickname -> the room it is in
//   parlo:{domain}:room-users  hash: room -> how many users are in it
//   parlo:{domain}:room-events  hash: room -> the number of its last entry
//                       or leave (SharedUsers.h: RoomMove)
//   parlo:{domain}:rooms, parlo:{domain}:variables:{room},
//   parlo:{domain}:variable-rooms, parlo:{domain}:revision,
//   parlo:{domain}:order, parlo:{domain}:room-tallies,
//   parlo:{domain}:variable-tallies  the domain's rooms and variables
//                       (SharedRegistry.h)
//   parlo:{domain}:bus  the domain's publish/subscribe channel (ClusterBus.h)
//   parlo:node-users:{index}  set: "{domain}\n{upper-case nickname}" of each
//                       user of the node with that index
// The braces of the per-domain keys put all of one domain's keys on one
// shard of a sharded store.
#include <cstdint>
#include <string>

namespace parlo::cluster::keys {

inline const std::string kConfigHash = "parlo:config-hash";
inline const std::string kEpoch = "parlo:epoch";
inline const std::string kNodes = "parlo:nodes";
inline const std::string kAdminNodes = "parlo:admin-nodes";
inline std::string node(const std::string& name) { return "parlo:node:" + name; }
inline std::string users(const std::string& domain) { return "parlo:{" + domain + "}:users"; }
inline std::string userRooms(const std::string& domain) { return "parlo:{" + domain + "}:user-rooms"; }
inline std::string roomUsers(const std::string& domain) { return "parlo:{" + domain + "}:room-users"; }
inline std::string nodeUsers(int64_t index) { return "parlo:node-users:" + std::to_string(index); }

}  // namespace parlo::cluster::keys
