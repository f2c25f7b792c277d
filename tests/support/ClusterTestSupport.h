#pragma once
// What the cluster tests share: log lines recorded, waits for a condition,
// and the replies of commands sent through a store link.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cluster/StoreLink.h"
#include "core/DateTime.h"
#include "support/Eventually.h"
#include "log/LogChannels.h"

namespace parlo::test {

// Log channels whose error and server lines are kept.
class RecordedLog {
  // Declared before the channels, so that they outlive the channels' writer.
  std::mutex mutex_;
  std::vector<std::string> errors_;
  std::vector<std::string> server_;

 public:
  RecordedLog() : log(clock) {
    log.switches.isLogging = true;
    log.switches.isLoggingError = true;
    log.setErrorSink([this](const std::string& text) {
      std::lock_guard lock(mutex_);
      errors_.push_back(text);
    });
    log.setConsoleSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      server_.push_back(line);
    });
  }
  std::vector<std::string> errors() {
    log.drain();
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<std::string> serverLines() {
    log.drain();
    std::lock_guard lock(mutex_);
    return server_;
  }
  // Lines (of either kind) that contain `needle`.
  size_t count(const std::string& needle) {
    size_t n = 0;
    for (auto& l : errors()) n += l.find(needle) != std::string::npos;
    for (auto& l : serverLines()) n += l.find(needle) != std::string::npos;
    return n;
  }

  Clock clock;
  log::LogChannels log;
};

// What the members of the lobby hear, on every node, when bobby enters it.
inline const std::string kBobbyEntersLobby =
    "<received action=\"roomLogin\" sentFrom=\"bobby\"><data room=\"lobby\"/></received>";

// Sends a command and waits for its reply.
inline cluster::StoreReply roundTrip(cluster::StoreLink& link, std::vector<std::string> args,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  auto reply = std::make_shared<std::promise<cluster::StoreReply>>();
  auto answer = reply->get_future();
  link.command(std::move(args), [reply](const cluster::StoreReply& r) { reply->set_value(r); }, deadline);
  if (answer.wait_for(deadline + std::chrono::seconds(10)) != std::future_status::ready)
    return cluster::StoreReply::linkDown("the test gave up waiting for the callback");
  return answer.get();
}

}  // namespace parlo::test
