#pragma once
// The rooms of each domain with the users in them, for the administration
// server's room list.
#include <string>
#include <vector>

namespace parlo::socket {
struct SocketParts;
}

namespace parlo::admin {

struct RoomRow {
  std::string name;
  bool isPrivate = false;
  size_t members = 0;  // logged-in users (administrators are in no room)
};

struct DomainRoomsRow {
  std::string domain;
  std::vector<RoomRow> rooms;  // in registry order
};

// Every domain in registry order with its rooms. The rooms are read under
// the registry lock and the members counted after it, under the contexts
// lock: a count may be a moment younger than the list. On a node of a
// cluster the members on the other nodes are counted too, from the store
// (ClusterAdmin.h): any thread but an I/O thread of the socket server.
std::vector<DomainRoomsRow> domainRooms(socket::SocketParts& m);

}  // namespace parlo::admin
