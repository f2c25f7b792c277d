#pragma once
// The parts of the server that the socket protocol, its actions and the
// administration server (which administers the socket server) work on.
// The module that creates the servers (app/) owns them and hands this set
// to the socket server; each reference outlives it.
#include "accounts/AdminAccounts.h"
#include "core/DateTime.h"
#include "core/MainLoop.h"
#include "core/ServerControl.h"
#include "core/ServerIdentity.h"
#include "core/Settings.h"
#include "core/TrafficCounters.h"
#include "log/LogChannels.h"
#include "registry/Registries.h"
#include "socket/ActionTable.h"
#include "socket/SocketServerState.h"

namespace parlo::socket {

struct SocketParts {
  MainLoop& loop;
  Clock& clock;
  const ServerIdentity& identity;
  log::LogChannels& log;
  Registries& registries;
  SharedTexts& texts;
  accounts::AdminAccounts& admin;
  TrafficCounters& traffic;
  SocketServerState& socketServer;
  ServerControl& control;
  ActionLookup findAction;  // the protocol's action table
};

}  // namespace parlo::socket
