#pragma once
// One run of the client: commands read from an input descriptor go to the
// server, and every frame that arrives is printed. Single-threaded: one poll
// loop serves both directions.
#include <chrono>
#include <ostream>
#include <string>

#include "cli/CommandTranslator.h"
#include "cli/MessagePrinter.h"
#include "cli/ServerConnection.h"

namespace parlo::cli {

struct SessionOptions {
  // Print raw frames instead of readable lines, and show what is sent.
  bool raw = false;
  // How long to keep listening once the input has ended before disconnecting.
  std::chrono::milliseconds wait{500};
  // How long to wait for the server to close after our disconnect action.
  std::chrono::milliseconds closeWait{3000};
};

class CliSession {
 public:
  CliSession(ServerConnection& connection, const SessionOptions& options, std::ostream& out);

  // Runs until the connection ends: after /quit, after the end of the input
  // (and the wait), or when the server closes it. Returns the exit status:
  // 0, or 1 when the connection failed.
  int run(int inputFd);

 private:
  using Clock = std::chrono::steady_clock;

  void readInput(int inputFd);
  void handleLine(std::string line);
  void sendMessage(const std::string& message);
  void disconnect(const std::string& message);
  void note(const std::string& text);

  ServerConnection& connection_;
  const SessionOptions options_;
  std::ostream& out_;
  CommandTranslator translator_;
  MessagePrinter printer_;

  std::string inputBuffer_;
  bool inputOpen_ = true;
  Clock::time_point inputEnded_;
  bool disconnecting_ = false;  // no more input is read once this is set
  Clock::time_point closeDeadline_;
};

}  // namespace parlo::cli
