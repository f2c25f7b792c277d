/*
 * Fills in the server's identity and loads its policy text, all at creation.
 */
#include "core/ServerIdentity.h"

#include "core/Platform.h"
#include "core/Version.h"

namespace parlo {

ServerIdentity::ServerIdentity(std::filesystem::path home)
    : homeFolder(std::move(home)),
      productName(version::kProductName),
      fileVersion(version::kFileVersion),
      protocolVersion(version::kProtocolVersion) {
  serverId = newClientId();
  try {
    // A throw leaves the random id in place, so serverId is set either way.
    serverId = machineServerId();
  } catch (...) {
  }
  policy.load(homePath("policy.config"));
}

}  // namespace parlo
