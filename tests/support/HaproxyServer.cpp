/*
 * Runs HAProxy as a child process on a configuration composed here and written to a temporary
 * folder. The constructor returns once each frontend has accepted a connection, and the destructor
 * ends the process.
 */
#include "support/HaproxyServer.h"

#include <signal.h>

#include <stdexcept>
#include <string>

#include "support/Eventually.h"
#include "support/FreePort.h"
#include "support/SystemProgram.h"
#include "support/WireClient.h"

namespace parlo::test {

bool haproxyMissing() { return systemProgramMissing("haproxy", "the tests through HAProxy"); }

HaproxyServer::HaproxyServer(const std::vector<uint16_t>& backendPorts) {
  std::string config =
      "global\n    maxconn 4000\n"
      "defaults\n    mode tcp\n    timeout connect 5s\n    timeout client 1h\n    timeout server 1h\n";
  // Index i names a chain: with two backends, f0 leads to b0 and f1 to b1. frontends_ grows in the
  // same order, which frontendPort(i) relies on.
  for (size_t i = 0; i < backendPorts.size(); ++i) {
    frontends_.push_back(freeLoopbackPort());
    const std::string n = std::to_string(i);
    config += "frontend f" + n + "\n    bind 127.0.0.1:" + std::to_string(frontends_.back()) + "\n    default_backend b" +
              n + "\nbackend b" + n + "\n    server s" + n + " 127.0.0.1:" + std::to_string(backendPorts[i]) +
              " send-proxy-v2\n";
  }
  folder_.write("haproxy.cfg", config);
  // -db keeps haproxy in the foreground, so the destructor's signals reach the process started
  // here.
  process_ = std::make_unique<ChildProcess>(systemProgramPath("haproxy"),
                                            std::vector<std::string>{"-f", (folder_.path() / "haproxy.cfg").string(), "-db"});
  for (uint16_t port : frontends_)
    if (!eventually([&] { return WireClient(port).connected(); }, std::chrono::seconds(10)))
      throw std::runtime_error("haproxy did not listen: " + process_->output());
}

HaproxyServer::~HaproxyServer() {
  process_->signal(SIGTERM);
  if (!process_->wait(std::chrono::seconds(5))) {
    process_->signal(SIGKILL);
    process_->wait();
  }
}

}  // namespace parlo::test
