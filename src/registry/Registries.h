#pragma once
// The registries of the server module: ordered lists in insertion order.
#include <memory>
#include <vector>

#include "core/Model.h"
#include "core/ThreadAnnotations.h"

namespace parlo {

struct Registries {
  // Multiple readers, one writer. A thread that holds it never waits for the
  // contexts lock of the socket server.
  mutable SharedMutex registryLock;
  std::vector<TDomain> domains GUARDED_BY(registryLock);
  std::vector<TRoom> rooms GUARDED_BY(registryLock);
  std::vector<TVariable> variables GUARDED_BY(registryLock);

  // Filled by configuration loads, which run on the main loop (the life
  // cycle's starts) only while the server they belong to is stopped; read
  // there, and by that server's threads while it runs.
  std::vector<std::unique_ptr<TXtra>> socketXtras;
  std::vector<std::unique_ptr<TXtra>> httpXtras;
  std::vector<TConnection> socketEndpoints;
  std::vector<TConnection> httpEndpoints;
  std::vector<TMasterServer> masterServers;
  std::vector<TExternalApp> appsAtStart;
  std::vector<TExternalApp> appsAtStop;
};

}  // namespace parlo
