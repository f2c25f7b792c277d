/*
 * Filters the configured endpoints in one pass: address first, then port range, then duplicates,
 * so an endpoint refused for its address gets no port refusal as well.
 */
#include "core/EndpointChoice.h"

namespace parlo {

EndpointChoice chooseEndpoints(const std::vector<TConnection>& configured, const std::string& addressText,
                               const std::function<void(const std::string& ip)>& refuse,
                               const std::function<void(const std::string& ipPort)>& refusePort) {
  EndpointChoice choice;
  // A plain substring test on the joined text, as the address lists use.
  std::string allowed = addressText + "#0.0.0.0#127.0.0.1";
  for (auto& ep : configured) {
    if (addressText.size() >= 9 && allowed.find(ep.ip) == std::string::npos) {
      refuse(ep.ip);
      continue;
    }
    if (ep.port < 0 || ep.port > 65535) {
      if (refusePort) refusePort(ep.ip + ":" + std::to_string(ep.port));
      continue;
    }
    std::string key = ep.ip + ":" + std::to_string(ep.port) + "#";
    if (choice.bound.find("#" + key) != std::string::npos) continue;
    choice.endpoints.push_back(ep);
    choice.bound += key;
  }
  return choice;
}


}  // namespace parlo
