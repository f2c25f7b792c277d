#pragma once
// The registries of the server module: ordered lists in insertion order.
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/Model.h"

namespace parlo {

struct Registries {
  // Multiple readers, one writer. A thread that holds it never waits for the
  // contexts lock of the socket server.
  mutable std::shared_mutex registryLock;
  std::vector<TDomain> domains;      // guarded by registryLock
  std::vector<TRoom> rooms;          // guarded by registryLock
  std::vector<TVariable> variables;  // guarded by registryLock

  // Filled by configuration loads, which run only while the server they belong
  // to is stopped (starts and stops are serialised by the module's startStopMutex).
  std::vector<std::unique_ptr<TXtra>> socketXtras;
  std::vector<std::unique_ptr<TXtra>> httpXtras;
  std::vector<TConnection> socketEndpoints;
  std::vector<TConnection> httpEndpoints;
  std::vector<TMasterServer> masterServers;
  std::vector<TExternalApp> appsAtStart;
  std::vector<TExternalApp> appsAtStop;
};

}  // namespace parlo
