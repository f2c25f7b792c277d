#pragma once
// The keys of the shared store, all under "parlo:".
//   parlo:config-hash   the fingerprint of the cluster's domain sections
//   parlo:epoch         set by the first node to find the store empty; a
//                       change means the store lost its data
//   parlo:nodes         hash: node index -> node name (the claimed indexes)
//   parlo:node:{name}   the node's liveness key (its index), expiring
//                       nodeTimeOut after its last heartbeat
#include <string>

namespace parlo::cluster::keys {

inline const std::string kConfigHash = "parlo:config-hash";
inline const std::string kEpoch = "parlo:epoch";
inline const std::string kNodes = "parlo:nodes";
inline std::string node(const std::string& name) { return "parlo:node:" + name; }

}  // namespace parlo::cluster::keys
