#pragma once
// One run of the client: commands read from an input descriptor go to the
// server, and every frame that arrives is printed. Single-threaded: one poll
// loop serves both directions.
#include <termios.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandTranslator.h"
#include "cli/LineEditor.h"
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
  ~CliSession();  // gives the terminal its echo back if a password was being read

  // Typed lines come from `editor` (a terminal) instead of plain reads of the
  // input; everything printed makes way for the line being typed.
  void useLineEditor(LineEditor* editor) { editor_ = editor; }

  // Runs until the connection ends: after /quit, after the end of the input
  // (and the wait), or when the server closes it. Returns the exit status: 0
  // after a clean end (our own quit, the server's disconnect answer or its
  // stop notice), 1 when the connection broke, was refused or was closed
  // without a word.
  int run(int inputFd);

 private:
  using Clock = std::chrono::steady_clock;

  void readInput(int inputFd);
  // The lines the editor has finished.
  void readEditedInput();
  void endInput();
  void printFrames(const std::vector<std::string>& frames);
  void handleLine(std::string line);
  // `secret`: the raw view shows the message with its passwords masked.
  void sendMessage(const std::string& message, bool secret = false);
  void disconnect(const std::string& message);
  void note(const std::string& text);
  // `/admin USER`: the next input line is USER's password; on a terminal it
  // is asked for and not echoed.
  void askPassword(const std::string& user);
  void setEcho(bool on);

  ServerConnection& connection_;
  const SessionOptions options_;
  std::ostream& out_;
  CommandTranslator translator_;
  MessagePrinter printer_;
  LineEditor* editor_ = nullptr;

  std::string inputBuffer_;
  bool inputOpen_ = true;
  Clock::time_point inputEnded_;
  bool disconnecting_ = false;  // no more input is read once this is set
  Clock::time_point closeDeadline_;

  int inputFd_ = -1;
  std::optional<std::string> passwordFor_;  // the administrator whose password is the next line
  std::optional<termios> savedTerminal_;    // the terminal's settings while echo is off

  bool broken_ = false;         // a send failed
  bool endAnnounced_ = false;   // the server said it ends the connection
  bool refused_ = false;        // the server turned the connection away
};

}  // namespace parlo::cli
