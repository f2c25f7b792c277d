#pragma once
// The `cluster` section of Parlo.config: where the shared store is, this
// node's name, how long a silent node counts as alive, the store's password.
// Without the section, or with an empty `redis`, the server runs alone.
#include <string>

#include <pugixml.hpp>

#include "config/ConfigNotes.h"
#include "core/ClusterSettings.h"

namespace parlo::config {

// Reads the section of `root` into `out` (which is reset first); a
// `nodeTimeOut` that is not a whole number of 1 or more goes to
// out.problem (the node then does not join). The `redis` address is checked
// by the join, after the per-node overrides.
void readClusterSection(pugi::xml_node root, ClusterSettings& out);

// The same problems as notes on the file, for --check and the start's
// warnings (placed at the attribute).
void checkClusterSection(pugi::xml_node root, FileNotes& out);

// `settings` with the per-node values of `overrides` put in.
void applyClusterOverrides(ClusterSettings& settings, const ClusterOverrides& overrides);

}  // namespace parlo::config
