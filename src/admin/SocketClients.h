#pragma once
// What the administration server reads of, and does to, the socket server's
// live connections. Every walk over them is here, under the contexts lock.
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"

namespace parlo::socket {
struct SocketParts;
}

namespace parlo::admin {

// One live connection as the console's client list shows it.
struct SocketClientRow {
  TDateTime connectTime = 0;
  std::string peerIp;
  std::string nickName;
  std::string domainName;
  std::string room;
  bool isLoggedIn = false;
  bool isAdmin = false;
};

// The live connections in list order (logged in or not). Any thread.
std::vector<SocketClientRow> socketClientRows(socket::SocketParts& m);

// Bans the first connection whose nickname is `nickName`: sends it the
// adminBan notice with `reason`, adds its address to the black list, cleans
// up after it when it is logged in and disconnects it once the notice is
// delivered. An empty nickName matches nobody. Returns the banned address,
// or none. Throws what the walk throws. Any thread.
std::optional<std::string> banSocketClient(socket::SocketParts& m, const std::string& nickName, const std::string& reason);

}  // namespace parlo::admin
