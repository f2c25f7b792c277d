#pragma once
// The server's dealings with the world outside: its HTTP client and the
// time-outs it obeys, the news report's settings, the companion programs,
// and the worker that runs notices and program starts in order, off the
// main loop.
//
// Threads: every member is thread safe on its own.
#include <string>
#include <utility>

#include "core/Settings.h"
#include "log/LogChannels.h"
#include "outside/ExternalApps.h"
#include "outside/OutsideClient.h"
#include "outside/OutsideWorker.h"

namespace parlo::outside {

struct OutsideWorld {
  explicit OutsideWorld(log::LogChannels& log)
      : worker([&log](std::string line) { log.logError(std::move(line)); }, [this] { client.cutOff(); }) {}

  OutsideSettings settings;  // the client's time-outs
  NewsSettings newsSettings;
  OutsideClient client;
  ExternalApps apps;
  OutsideWorker worker;  // declared last: ends first, while the client lives
};

}  // namespace parlo::outside
