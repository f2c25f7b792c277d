#pragma once
// The parts of the server that the notices to master servers, the news
// report and the companion programs work on. The module that creates the
// servers (app/) owns them; each reference outlives their users.
#include "core/MainLoop.h"
#include "core/ServerIdentity.h"
#include "log/LogChannels.h"
#include "outside/OutsideWorld.h"
#include "registry/Registries.h"

namespace parlo::outside {

struct OutsideParts {
  MainLoop& loop;
  const ServerIdentity& identity;
  log::LogChannels& log;
  Registries& registries;
  OutsideWorld& outside;
};

}  // namespace parlo::outside
