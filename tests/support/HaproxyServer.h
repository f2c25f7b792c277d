#pragma once
// A real HAProxy for the tests: one TCP frontend on a free loopback port per
// backend port given, each passing its connections on with a PROXY protocol
// version 2 header. Ended with the object.
//
// Where haproxy is not installed the tests skip; with CI=true they fail:
// HAPROXY_OR_SKIP().
#include <cstdint>
#include <memory>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace parlo::test {

class HaproxyServer {
 public:
  explicit HaproxyServer(const std::vector<uint16_t>& backendPorts);
  ~HaproxyServer();
  HaproxyServer(const HaproxyServer&) = delete;
  HaproxyServer& operator=(const HaproxyServer&) = delete;

  // The frontend that leads to backendPorts[i].
  uint16_t frontendPort(size_t i) const { return frontends_.at(i); }

 private:
  TempFolder folder_;
  std::vector<uint16_t> frontends_;
  std::unique_ptr<ChildProcess> process_;
};

bool haproxyMissing();

}  // namespace parlo::test

#define HAPROXY_OR_SKIP()                                                                     \
  do {                                                                                        \
    if (::parlo::test::haproxyMissing()) GTEST_SKIP() << "haproxy is not installed (scripts/setup.sh installs it)"; \
  } while (0)
