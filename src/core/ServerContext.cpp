/*
 * Sets up identity, policy lines and admin state at construction, and turns a queued command into
 * a blocking call.
 */
#include "core/ServerContext.h"

#include <fstream>
#include <future>
#include <stdexcept>

#include "core/Platform.h"
#include "core/Version.h"
#include "net/TcpServer.h"

namespace parlo {

// options_ is declared last, so the options are moved from only after loop has read loopClock.
ServerContext::ServerContext(ModuleOptions options)
    : loop(options.loopClock), log(clock), options_(std::move(options)) {
  serverId = newClientId();
  try {
    serverId = machineServerId();
  } catch (...) {
  }
  productName = version::kProductName;
  fileVersion = version::kFileVersion;
  protocolVersion = version::kProtocolVersion;
  std::ifstream policy(homePath("policy.config"), std::ios::binary);
  for (std::string line; std::getline(policy, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    policyText.push_back(line);
  }
  admin.file = admin::loadAdminFile(homePath("admin.config"));
}

ServerContext::~ServerContext() = default;

bool ServerContext::runAndWait(ServerCommand command) {
  // The loop would wait for a command that only it can run.
  if (loop.inLoopThread()) throw std::logic_error("a server command cannot be awaited on the main loop");
  // std::function needs a copyable callable and a promise is move-only, hence the shared pointer.
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = result->get_future();
  submit(command, [result](bool r) { result->set_value(r); });
  return ran.get();
}

std::vector<uint16_t> ServerContext::socketPorts() const { return socketServer_->boundPorts(); }

}  // namespace parlo
