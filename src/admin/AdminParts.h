#pragma once
// The parts of the server that the administration HTTP server works on. The
// module that creates the servers (app/) owns them; each reference outlives
// the administration server.
#include "accounts/AdminAccounts.h"
#include "core/DateTime.h"
#include "core/MainLoop.h"
#include "core/ServerControl.h"
#include "core/ServerIdentity.h"
#include "core/Settings.h"
#include "core/TrafficCounters.h"
#include "log/LogChannels.h"
#include "registry/Registries.h"
#include "socket/SocketParts.h"

namespace parlo::admin {

struct AdminParts {
  MainLoop& loop;
  Clock& clock;
  const ServerIdentity& identity;
  log::LogChannels& log;
  Registries& registries;
  SharedTexts& texts;
  accounts::AdminAccounts& admin;
  TrafficCounters& traffic;
  // The socket server: its clients, its settings, the ban.
  socket::SocketParts& socket;
  ServerControl& control;
};

}  // namespace parlo::admin
