#pragma once
// Who the server is and where it lives: the home folder and the files read
// from it at creation, the server's id, the product's name and versions.
//
// Threads: constant after construction, except configFile and policy (see
// there).
#include <filesystem>
#include <string>
#include <vector>

#include "core/PolicyFile.h"

namespace parlo {

struct ServerIdentity {
  // Reads the policy file of the home folder and the machine's id.
  explicit ServerIdentity(std::filesystem::path home);

  // A file name in the home folder.
  std::string homePath(const std::string& name) const { return (homeFolder / name).string(); }

  const std::filesystem::path homeFolder;
  std::string serverId;
  std::string productName, fileVersion, protocolVersion;
  PolicyFile policy;  // policy.config; thread safe, read again on a reload
  // The configuration file last read (the main file or the one it redirects
  // to). Written by configuration loads, which the life cycle runs one at a
  // time on the main loop; read there.
  std::string configFile;
};

}  // namespace parlo
