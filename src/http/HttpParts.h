#pragma once
// The parts of the server that the HTTP file server's requests work on. The
// module that creates the servers (app/) owns them; each reference outlives
// the file server.
#include "accounts/AdminAccounts.h"
#include "core/ServerIdentity.h"
#include "core/Settings.h"
#include "http/HttpServerState.h"
#include "log/LogChannels.h"
#include "outside/OutsideWorld.h"
#include "registry/Registries.h"
#include "socket/SocketParts.h"

namespace parlo::http {

struct HttpParts {
  const ServerIdentity& identity;
  log::LogChannels& log;
  Registries& registries;
  SharedTexts& texts;
  accounts::AdminAccounts& admin;
  HttpServerState& httpServer;
  outside::OutsideWorld& outside;
  // The socket server, for the maintenance commands that act on its clients.
  socket::SocketParts& socket;
};

}  // namespace parlo::http
