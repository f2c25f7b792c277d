#include "outside/MasterNotices.h"

#include "core/ServerContext.h"
#include "outside/OutsideClient.h"

namespace parlo::outside {

namespace {

void notify(ServerContext& m, const MasterServers& servers, const char* prefix, const FormFields& fields) {
  try {
    for (auto& server : servers) {
      PostResult r = m.httpClient().postForm(server.address, fields, timeoutsOf(m.outsideSettings));
      if (!r.ok) {
        m.logError(prefix + r.error);
        return;
      }
    }
  } catch (const std::exception& e) {
    m.logError(prefix + std::string(e.what()));
  }
}

FormFields startNotice(ServerContext& m, const std::string& bound, const char* type) {
  return {{"serverId", m.serverId},       {"connections", bound}, {"productName", m.productName},
          {"fileVersion", m.fileVersion}, {"state", "start"},     {"type", type}};
}

FormFields stopNotice(ServerContext& m, const char* type) {
  return {{"serverId", m.serverId}, {"state", "stop"}, {"type", type}};
}

}  // namespace

void notifySocketStart(ServerContext& m, const MasterServers& servers, const std::string& bound) {
  notify(m, servers, "MS Socket Start: ", startNotice(m, bound, "socket"));
}
void notifySocketStop(ServerContext& m, const MasterServers& servers) {
  notify(m, servers, "MS Socket Stop: ", stopNotice(m, "socket"));
}
void notifyHttpStart(ServerContext& m, const MasterServers& servers, const std::string& bound) {
  notify(m, servers, "MS Http Start: ", startNotice(m, bound, "http"));
}
void notifyHttpStop(ServerContext& m, const MasterServers& servers) {
  notify(m, servers, "MS Http Stop: ", stopNotice(m, "http"));
}

}  // namespace parlo::outside
