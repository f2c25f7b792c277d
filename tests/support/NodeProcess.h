#pragma once
// A server run as a node of a cluster in a program of its own (parlo-basic,
// in a home of its own), so that a test can kill it without a word.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestServer.h"

namespace parlo::test {

struct NodeProcess {
  // Starts `program` on a home with `config` as Parlo.config and its socket
  // server on a free port; `args` and `env` are added to its command line and
  // environment. Waits for it to listen.
  NodeProcess(const std::string& program, const std::string& config, std::vector<std::string> args = {},
              const std::map<std::string, std::string>& env = {}) {
    std::filesystem::create_directories(home.path() / "logs");
    home.write("Parlo.config", config);
    args.insert(args.begin(), {"--home", home.path().string(), "--socket-port", "0"});
    process = std::make_unique<ChildProcess>(program, args, env);
    std::optional<std::string> line = process->waitForLine("Listening on port ", std::chrono::seconds(15));
    if (line) port = static_cast<uint16_t>(std::stoi(line->substr(line->find("port ") + 5)));
  }

  TempFolder home;
  std::unique_ptr<ChildProcess> process;
  uint16_t port = 0;  // 0: it did not listen (process->output() says why)
};

}  // namespace parlo::test
