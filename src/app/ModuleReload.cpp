// The server module's reload (SIGHUP, or the reload command): what can change
// without dropping anyone is read again and put in force; what only a
// restart applies is named in the log. Runs on the loop thread as a command
// of the life cycle, so it never overlaps a start, stop or restart.
#include <algorithm>

#include "admin/AdminHttpServer.h"
#include "app/ParloModule.h"
#include "config/ConfigLoader.h"
#include "http/HttpListener.h"
#include "net/TcpServer.h"

namespace parlo {

namespace {

bool sameEndpoints(const std::vector<TConnection>& a, const std::vector<TConnection>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TConnection& x, const TConnection& y) {
    return x.ip == y.ip && x.port == y.port && x.kind == y.kind;
  });
}

bool sameXtras(const std::vector<std::pair<std::string, std::string>>& read,
               const std::vector<std::unique_ptr<TXtra>>& loaded) {
  return std::equal(read.begin(), read.end(), loaded.begin(), loaded.end(), [](const auto& x, const auto& y) {
    return x.first == y->name && x.second == y->file;
  });
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

}  // namespace

void ParloModule::reload() {
  // The files are closed first: the lines below, and every later one, go to
  // files opened anew (a log rotation moved the old ones away).
  log.closeAll();
  std::vector<std::string> applied, notApplied;
  applied.push_back("log files reopened");
  if (identity.policy.load(identity.homePath("policy.config")))
    applied.push_back("policy file");
  else
    notApplied.push_back("policy.config could not be read; the policy is now empty");
  reloadAdminFile(applied, notApplied);
  std::string error;
  if (config::reloadLogging(configParts_, error))
    applied.push_back("logging");
  else
    notApplied.push_back("logging (" + error + ")");
  reloadFileServer(applied, notApplied);
  reportRestartSections(notApplied);
  log.logServer("Reload: " + joined(applied));
  for (const std::string& what : notApplied) log.logServer("Reload: not applied: " + what);
}

void ParloModule::reloadAdminFile(std::vector<std::string>& applied, std::vector<std::string>& notApplied) {
  accounts::AdminFile fresh = readAdminFile();
  std::shared_ptr<const accounts::AdminFile> inForce = admin.file();
  if (!fresh.adminFileLoaded) {
    notApplied.push_back("admin.config could not be read to its end; the accounts in force stay");
    return;
  }
  // The administration server binds its endpoints once, for the life of the program.
  if (inForce->adminFileLoaded && !sameEndpoints(fresh.adminEndpoints, inForce->adminEndpoints))
    notApplied.push_back("the endpoints of admin.config (they apply when the program starts again)");
  if (!inForce->adminFileLoaded && !adminServer_->active())
    notApplied.push_back("the administration server (it starts with the program)");
  fresh.adminEndpoints = inForce->adminEndpoints;
  admin.replace(std::move(fresh));
  applied.push_back("admin.config accounts, white list and metrics token");
}

void ParloModule::reportRestartSections(std::vector<std::string>& notApplied) {
  if (xmlServer_->active() && config::sectionText(configParts_, "cluster") != clusterSectionInForce_)
    notApplied.push_back("the cluster section changed (it applies at the next start of the socket server)");
  if (xmlServer_->active() && config::sectionText(configParts_, "socket-server") != socketSectionInForce_)
    notApplied.push_back("the socket-server section changed (it applies at the next start of the socket server)");
}

void ParloModule::reloadFileServer(std::vector<std::string>& applied, std::vector<std::string>& notApplied) {
  // Stopped, the file server reads its section at its next start.
  if (!httpServer_->active()) return;
  config::HttpSectionRead fresh;
  std::string error;
  if (!config::reloadHttpSection(configParts_, fresh, error)) {
    notApplied.push_back("the http-server section (" + error + "; the file server's settings in force stay)");
    return;
  }
  // What the running file server bound or loaded at its start stays until its next one.
  std::shared_ptr<const HttpSettings> inForce = httpServer.settings();
  std::vector<std::string> restartOnly;
  app::overridePorts(fresh.endpoints, options_.ports.http);
  if (!sameEndpoints(fresh.endpoints, registries.httpEndpoints)) restartOnly.push_back("connections");
  if (!sameXtras(fresh.xtras, registries.httpXtras)) restartOnly.push_back("xtras");
  if (fresh.settings.maxConnectionsPerAddress != inForce->maxConnectionsPerAddress)
    restartOnly.push_back("maxConnectionsPerAddress");
  fresh.settings.maxConnectionsPerAddress = inForce->maxConnectionsPerAddress;
  fresh.settings.httpEndpointsConfigured = inForce->httpEndpointsConfigured;
  if (!restartOnly.empty())
    notApplied.push_back("the http-server section's " + joined(restartOnly) +
                         " (they apply at the next start of the http server: restarthttp)");
  // Requests under way keep the settings they started with.
  if (fresh.settings == *inForce) return;
  // (What a failed later load would keep, as it keeps the settings in force.)
  httpSettingsLoaded_ = std::move(fresh.settings);
  httpServer.setSettings(httpSettingsLoaded_);
  applied.push_back("http-server settings");
}

}  // namespace parlo
