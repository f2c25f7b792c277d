#pragma once
// Per-node ports, so that several nodes run on one host from one shared
// configuration: --socket-port, --http-port and --admin-port replace the
// port of the server's first endpoint and move its other endpoints by the
// same amount (a socket server on 9000 and 9001 given --socket-port 9100
// listens on 9100 and 9101).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/Model.h"

namespace parlo::app {

struct PortOverrides {
  std::optional<uint16_t> socket;
  std::optional<uint16_t> http;
  std::optional<uint16_t> admin;
};

// Applies `firstPort` to `endpoints` as above; nothing when none is given
// or there is no endpoint. An endpoint on port 0 (any free port) keeps 0.
void overridePorts(std::vector<TConnection>& endpoints, std::optional<uint16_t> firstPort);

}  // namespace parlo::app
