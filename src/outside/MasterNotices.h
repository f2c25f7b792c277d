#pragma once
// Notices to the master servers when a server starts or stops: a form POSTed
// to each configured master server in order; the first failure ends the
// notice with one error line. Run on the outside-world worker, with the list
// of master servers taken when the server started or stopped; never throw.
#include <string>
#include <vector>

#include "core/Model.h"

namespace parlo::outside {

struct OutsideParts;

// `bound`: "#" then {ip}:{port}# for each endpoint the server bound.
using MasterServers = std::vector<TMasterServer>;
void notifySocketStart(OutsideParts& m, const MasterServers& servers, const std::string& bound);
void notifySocketStop(OutsideParts& m, const MasterServers& servers);
void notifyHttpStart(OutsideParts& m, const MasterServers& servers, const std::string& bound);
void notifyHttpStop(OutsideParts& m, const MasterServers& servers);

}  // namespace parlo::outside
