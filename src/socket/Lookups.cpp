/*
 * Answers login look-ups by walking the registries in order under the shared registry lock, and
 * returns plain values, so nothing refers to an entry once the lock is released.
 */
#include "socket/Lookups.h"

#include "registry/RegistryLocks.h"
#include "socket/SocketParts.h"

namespace parlo::socket {

LoginFound findDomainLogin(SocketParts& m, const std::string& domainName, const std::string& password) {
  RegistryReadLock lock(m.registries);
  for (auto& d : m.registries.domains) {
    // A wrong password gives the same result as an unknown domain: found false, maxUsers 0.
    if (d.name == domainName) return d.password == password ? LoginFound{true, d.maxUsers} : LoginFound{};
  }
  return {};
}

LoginFound findRoomLogin(SocketParts& m, const std::string& domainName, const std::string& roomName,
                         const std::string& password) {
  RegistryReadLock lock(m.registries);
  // The name first: it tells most rooms apart, most often by its length alone.
  for (auto& r : m.registries.rooms) {
    if (r.name == roomName && r.domainName == domainName && r.password == password) return {true, r.maxUsers};
  }
  return {};
}

}  // namespace parlo::socket
