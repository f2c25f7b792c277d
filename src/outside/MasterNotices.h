#pragma once
// Notices to the master servers when a server starts or stops: a form POSTed
// to each configured master server in order; the first failure ends the
// notice with one error line. Run on the thread that starts or stops the
// server, inside the module's start/stop serialisation; never throw.
#include <string>

namespace parlo {
class ServerContext;
}

namespace parlo::outside {

// `bound`: "#" then {ip}:{port}# for each endpoint the server bound.
void notifySocketStart(ServerContext& m, const std::string& bound);
void notifySocketStop(ServerContext& m);
void notifyHttpStart(ServerContext& m, const std::string& bound);
void notifyHttpStop(ServerContext& m);

}  // namespace parlo::outside
