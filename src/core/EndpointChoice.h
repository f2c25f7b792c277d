#pragma once
// Which configured endpoints a server start binds: an endpoint whose address
// is not one of the host's (nor 0.0.0.0 or 127.0.0.1) is refused, when the
// host's addresses could be read; a port outside 0-65535 is refused rather
// than wrapped to another port (0 lets the system pick one); an endpoint
// listed twice is bound once.
#include <functional>
#include <string>
#include <vector>

#include "core/Model.h"
#include "core/Settings.h"

namespace parlo {

struct EndpointChoice {
  std::vector<TConnection> endpoints;  // to bind, in configuration order
  std::string bound = "#";             // "#" then {ip}:{port}# for each
};

// `addressText`: the host's addresses joined by line ends (empty when they
// could not be read). `refuse` gets the address of each endpoint refused for
// its address, `refusePort` "{ip}:{port}" of each refused for its port.
EndpointChoice chooseEndpoints(const std::vector<TConnection>& configured, const std::string& addressText,
                               const std::function<void(const std::string& ip)>& refuse,
                               const std::function<void(const std::string& ipPort)>& refusePort = {});

}  // namespace parlo
