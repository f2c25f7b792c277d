#pragma once
// The fingerprint of the domain sections every node of a cluster must share:
// the domains, their rooms and the rooms' variables as the configuration
// defines them (names, passwords, limits, flags, texts and values, in file
// order), in a canonical form (each field length-prefixed) hashed with
// SHA-1. Rooms and variables that clients created play no part.
#include <string>
#include <vector>

#include "registry/Registries.h"

namespace parlo::cluster {

// Lower-case hex. Takes the registry lock for reading.
std::string domainSectionsHash(const Registries& registries);

// The names of the configured domains, once each, in file order.
std::vector<std::string> domainNames(const Registries& registries);

}  // namespace parlo::cluster
