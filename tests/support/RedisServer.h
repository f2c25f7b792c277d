#pragma once
// A real redis-server for the cluster tests: started on a free loopback port
// with no persistence (and a password when given), stopped and started again
// on the same port by the test, ended with the object. A small synchronous
// client looks at the store's keys.
//
// Where redis-server is not installed the tests skip (with a line that says
// so); with CI=true in the environment they fail instead: REDIS_OR_SKIP().
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/StoreReply.h"
#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace parlo::test {

class RedisServer {
 public:
  // The program's path, or empty when it is not installed.
  static std::string programPath();

  explicit RedisServer(std::string password = "");
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool running() const { return process_ != nullptr; }

  // Ends the store (SIGTERM; its data goes with it) and waits for its end.
  void stop();
  // Starts it again on the same port: empty, unless a SAVE before the stop
  // wrote its data (which it then reads back).
  void start();

  // One command over a connection of its own (AUTH first when the store has
  // a password); LinkDown when the store cannot be reached.
  cluster::StoreReply command(const std::vector<std::string>& args) const;

 private:
  std::string password_;
  TempFolder folder_;  // the store's working folder (nothing is saved there)
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

// True (after noting a skip) when the test cannot run: redis-server missing
// outside CI. Under CI=true a missing redis-server is a failure.
bool redisMissing();

}  // namespace parlo::test

#define REDIS_OR_SKIP()                                                                         \
  do {                                                                                          \
    if (::parlo::test::redisMissing()) GTEST_SKIP() << "redis-server is not installed (scripts/setup.sh installs it)"; \
  } while (0)
