/*
 * Checks login data against the registries by linear search, holding the read lock until the
 * result has been built.
 */
#include "core/Lookups.h"

#include "core/Locks.h"
#include "core/ServerContext.h"

namespace parlo {

LoginFound findDomainLogin(ServerContext& m, const std::string& domainName, const std::string& password) {
  RegistryReadLock lock(m.registries);
  for (auto& d : m.registries.domains) {
    // The first domain with this name decides: a wrong password ends the search instead of trying
    // later entries.
    if (d.name == domainName) return d.password == password ? LoginFound{true, d.maxUsers} : LoginFound{};
  }
  return {};
}

LoginFound findRoomLogin(ServerContext& m, const std::string& domainName, const std::string& roomName,
                         const std::string& password) {
  RegistryReadLock lock(m.registries);
  for (auto& r : m.registries.rooms) {
    if (r.domainName == domainName && r.name == roomName && r.password == password) return {true, r.maxUsers};
  }
  return {};
}

}  // namespace parlo
