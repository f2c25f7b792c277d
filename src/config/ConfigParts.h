#pragma once
// What a configuration load fills: the registries, the settings of each
// server, the shared texts, the log switches, and the name of the file read.
// The module that creates the servers (app/) owns them.
#include "core/ClusterSettings.h"
#include "core/DateTime.h"
#include "core/ServerIdentity.h"
#include "core/Settings.h"
#include "log/LogChannels.h"
#include "registry/Registries.h"

namespace parlo::config {

struct ConfigParts {
  Clock& clock;
  ServerIdentity& identity;
  log::LogChannels& log;
  Registries& registries;
  SocketSettings& socketSettings;
  HttpSettings& httpSettings;
  NewsSettings& newsSettings;
  OutsideSettings& outsideSettings;
  SharedTexts& texts;
  ClusterSettings& clusterSettings;
};

}  // namespace parlo::config
