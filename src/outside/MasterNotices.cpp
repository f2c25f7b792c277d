/*
 * Builds the start and stop forms for the socket and HTTP servers and posts them to the master
 * servers. The four public functions differ in form, type and log prefix; notify does the sending,
 * one server after another.
 */
#include "outside/MasterNotices.h"

#include "log/LogEscape.h"
#include "outside/OutsideClient.h"
#include "outside/OutsideParts.h"

namespace parlo::outside {

namespace {

// Stops at the first failure, whether reported in the result or thrown, so the servers after it in
// the list get no notice. With an empty list nothing is sent.
void notify(OutsideParts& m, const MasterServers& servers, const char* prefix, const FormFields& fields) {
  try {
    for (auto& server : servers) {
      PostResult r = m.outside.client.postForm(server.address, fields, timeoutsOf(m.outside.settings));
      if (!r.ok) {
        // The failure may quote the master server's answer.
        m.log.logError(prefix + log::escapeLogText(r.error));
        return;
      }
    }
  } catch (const std::exception& e) {
    m.log.logError(prefix + std::string(e.what()));
  }
}

// `bound` travels unchanged as the "connections" field.
FormFields startNotice(OutsideParts& m, const std::string& bound, const char* type) {
  return {{"serverId", m.identity.serverId},       {"connections", bound}, {"productName", m.identity.productName},
          {"fileVersion", m.identity.fileVersion}, {"state", "start"},     {"type", type}};
}

// Carries no connections, product name or version; serverId tells the master server which server
// stopped.
FormFields stopNotice(OutsideParts& m, const char* type) {
  return {{"serverId", m.identity.serverId}, {"state", "stop"}, {"type", type}};
}

}  // namespace

void notifySocketStart(OutsideParts& m, const MasterServers& servers, const std::string& bound) {
  notify(m, servers, "MS Socket Start: ", startNotice(m, bound, "socket"));
}
void notifySocketStop(OutsideParts& m, const MasterServers& servers) {
  notify(m, servers, "MS Socket Stop: ", stopNotice(m, "socket"));
}
void notifyHttpStart(OutsideParts& m, const MasterServers& servers, const std::string& bound) {
  notify(m, servers, "MS Http Start: ", startNotice(m, bound, "http"));
}
void notifyHttpStop(OutsideParts& m, const MasterServers& servers) {
  notify(m, servers, "MS Http Stop: ", stopNotice(m, "http"));
}

}  // namespace parlo::outside
