#pragma once
// The records the server keeps in memory. Plain data; the registries that own
// them (Registries.h) say which lock guards them.
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/ThreadAnnotations.h"
#include "core/WebSocketOptions.h"

namespace parlo {

struct TDomain {
  std::string name;
  std::string password;
  std::string xtras;  // "#"-framed list of the socket xtras the domain may call
  int32_t maxUsers = 0;
  int32_t maxRooms = 0;
  int32_t maxRoomsPerUser = 0;
  int32_t maxVariables = 0;
  int32_t maxVariablesPerUser = 0;
};

struct TRoom {
  std::string domainName;
  std::string name;
  std::string password;
  bool isPrivate = false;
  int32_t maxUsers = 0;
  std::string category;
  std::string content;
  std::string language;
  bool isPermanent = false;
  std::string ownerNickName;
  std::string ownerIp;
  std::string created;
};

struct TVariable {
  std::string domainName;
  std::string roomName;
  std::string name;
  bool isPrivate = false;
  std::string value;
  std::string ownerNickName;
  std::string ownerIp;
  std::string created;
};

// One plug-in library. The name and file are fixed after the configuration
// load; the handle is guarded by `handleMutex` (the plug-in loader's guard):
// loading and unloading hold it exclusive, every call into the library holds
// it shared, so a library is never unloaded under a call in progress.
struct TXtra {
  std::string name;
  std::string file;
  SharedMutex handleMutex;
  void* libraryHandle GUARDED_BY(handleMutex) = nullptr;
};

struct TConnection {
  std::string ip;
  int32_t port = 0;
  EndpointKind kind = EndpointKind::Both;  // socket server endpoints only
};

struct TMasterServer {
  std::string address;
};

struct TExternalApp {
  std::string commandLine;
};

}  // namespace parlo
