#pragma once
// Look-ups in the registries that logins use. Thread safe: each takes the
// registry lock shared.
#include <cstdint>
#include <string>

namespace parlo::socket {

struct SocketParts;

struct LoginFound {
  bool found = false;
  int32_t maxUsers = 0;
};

// The first domain of that name decides: found when its password matches. A
// later domain with the same name (a configuration slip) is never logged in to.
LoginFound findDomainLogin(SocketParts& m, const std::string& domainName, const std::string& password);
// The first room of that domain with that name and password.
LoginFound findRoomLogin(SocketParts& m, const std::string& domainName, const std::string& roomName,
                         const std::string& password);

}  // namespace parlo::socket
