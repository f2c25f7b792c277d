/*
 * Builds the room list in steps: rows from the registry, a tally of members per domain and room
 * from local and remote users, then the tally copied into the rows.
 */
#include "admin/DomainRooms.h"

#include <map>
#include <utility>

#include "admin/ClusterAdmin.h"
#include "registry/RegistryLocks.h"
#include "socket/Clients.h"
#include "socket/SocketParts.h"

namespace parlo::admin {

std::vector<DomainRoomsRow> domainRooms(socket::SocketParts& m) {
  std::vector<DomainRoomsRow> rows;
  {
    RegistryReadLock lock(m.registries);
    for (const TDomain& d : m.registries.domains) rows.push_back(DomainRoomsRow{d.name, {}});
    for (const TRoom& r : m.registries.rooms)
      for (DomainRoomsRow& row : rows)
        if (row.domain == r.domainName) row.rooms.push_back(RoomRow{r.name, r.isPrivate, 0});
  }
  std::map<std::pair<std::string, std::string>, size_t> members;
  {
    socket::ContextsLock lock(m);
    lock.forEach([&](TClient& c) REQUIRES(contextsLocked) {
      if (c.isLoggedIn && !c.room.empty()) ++members[{c.domainName, c.room}];
    });
  }
  // Both locks are released by now, since this call may wait seconds for the store.
  for (const SocketClientRow& user : clientRowsElsewhere(m))
    if (!user.room.empty()) ++members[{user.domainName, user.room}];
  // Rooms without a tally keep 0, and tallies for rooms not in the list are dropped.
  for (DomainRoomsRow& row : rows)
    for (RoomRow& room : row.rooms)
      if (auto it = members.find({row.domain, room.name}); it != members.end()) room.members = it->second;
  return rows;
}

}  // namespace parlo::admin
