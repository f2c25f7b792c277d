#include "core/ServerIdentity.h"

#include <fstream>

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
    serverId = machineServerId();
  } catch (...) {
  }
  std::ifstream policy(homePath("policy.config"), std::ios::binary);
  for (std::string line; std::getline(policy, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    policyText.push_back(line);
  }
}

}  // namespace parlo
