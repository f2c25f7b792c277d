#include "app/PortOverrides.h"

namespace parlo::app {

void overridePorts(std::vector<TConnection>& endpoints, std::optional<uint16_t> firstPort) {
  if (!firstPort || endpoints.empty()) return;
  const int32_t shift = static_cast<int32_t>(*firstPort) - endpoints.front().port;
  for (TConnection& e : endpoints) {
    if (&e == &endpoints.front())
      e.port = *firstPort;
    else if (e.port != 0)
      e.port += shift;  // out of 0-65535: the endpoint is skipped with "Socket problem port"
  }
}

}  // namespace parlo::app
