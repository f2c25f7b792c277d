#include "cli/CliSession.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cli/EndNotice.h"
#include "log/PasswordMask.h"

namespace parlo::cli {
namespace {

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// While a password is typed the terminal does not echo; a signal that ends
// the program then must give the echo back first. Signal handlers can only
// reach what is global, hence these three.
int echoOffFd = -1;
termios echoOnSettings;
volatile sig_atomic_t echoOff = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreEchoAndEnd(int sig) {
  if (echoOff) ::tcsetattr(echoOffFd, TCSANOW, &echoOnSettings);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

CliSession::CliSession(ServerConnection& connection, const SessionOptions& options, std::ostream& out)
    : connection_(connection), options_(options), out_(out), printer_(out, options.raw) {}

CliSession::~CliSession() { setEcho(true); }

void CliSession::note(const std::string& text) { out_ << text << '\n' << std::flush; }

void CliSession::setEcho(bool on) {
  if (on) {
    if (!savedTerminal_) return;
    ::tcsetattr(inputFd_, TCSANOW, &*savedTerminal_);
    savedTerminal_.reset();
    echoOff = 0;
    for (int sig : kEndingSignals) ::signal(sig, SIG_DFL);
    return;
  }
  termios settings;
  if (savedTerminal_ || ::tcgetattr(inputFd_, &settings) != 0) return;
  savedTerminal_ = settings;
  echoOffFd = inputFd_;
  echoOnSettings = settings;
  echoOff = 1;
  for (int sig : kEndingSignals) ::signal(sig, restoreEchoAndEnd);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  settings.c_lflag |= ECHONL;
  ::tcsetattr(inputFd_, TCSAFLUSH, &settings);
}

void CliSession::askPassword(const std::string& user) {
  passwordFor_ = user;
  if (!::isatty(inputFd_)) return;  // a script gives the password on the next line
  // The password is read as a plain line: not edited, not in the history.
  if (editor_ != nullptr) editor_->pause();
  // Echo goes off before the prompt shows, so nothing typed after it is seen.
  setEcho(false);
  out_ << "password for " << user << ": " << std::flush;
}

void CliSession::sendMessage(const std::string& message, bool secret) {
  // An administrator's password never shows, not even in the raw view.
  if (options_.raw) note(">> " + (secret ? log::maskPasswords(message) : message));
  if (connection_.send(message)) return;
  broken_ = true;
  note("-- cannot send: " + std::string(std::strerror(errno)));
  // What the server still sent is read until it closes or the wait ends.
  disconnecting_ = true;
  closeDeadline_ = Clock::now() + options_.closeWait;
}

void CliSession::disconnect(const std::string& message) {
  sendMessage(message);
  disconnecting_ = true;
  closeDeadline_ = Clock::now() + options_.closeWait;
}

void CliSession::handleLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A NUL would end the message early on the wire.
  std::erase(line, '\0');
  if (passwordFor_) {
    setEcho(true);
    if (editor_ != nullptr) editor_->resume();
    CliCommand login = translator_.adminLogin(*passwordFor_, line);
    passwordFor_.reset();
    sendMessage(login.message, /*secret=*/true);
    return;
  }
  CliCommand command = translator_.translate(line);
  switch (command.kind) {
    case CliCommand::Kind::nothing: break;
    case CliCommand::Kind::show: note(command.text); break;
    case CliCommand::Kind::send: sendMessage(command.message); break;
    case CliCommand::Kind::quit: disconnect(command.message); break;
    case CliCommand::Kind::askPassword: askPassword(command.text); break;
  }
}

void CliSession::readInput(int inputFd) {
  char buffer[4096];
  ssize_t n;
  do n = ::read(inputFd, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  if (n > 0) inputBuffer_.append(buffer, static_cast<size_t>(n));
  size_t start = 0;
  for (size_t end; !disconnecting_ && (end = inputBuffer_.find('\n', start)) != std::string::npos; start = end + 1)
    handleLine(inputBuffer_.substr(start, end - start));
  inputBuffer_.erase(0, start);
  if (n > 0) return;
  // End of input (or an input that cannot be read): a last line without its
  // line break still counts.
  if (!disconnecting_ && !inputBuffer_.empty()) handleLine(std::move(inputBuffer_));
  inputBuffer_.clear();
  endInput();
}

void CliSession::endInput() {
  inputOpen_ = false;
  inputEnded_ = Clock::now();
}

void CliSession::readEditedInput() {
  for (auto& line : editor_->takeLines()) {
    if (disconnecting_ || !inputOpen_) break;
    if (line)
      handleLine(std::move(*line));
    else
      endInput();  // Ctrl-D on an empty line
  }
}

void CliSession::printFrames(const std::vector<std::string>& frames) {
  for (const auto& frame : frames) {
    printer_.print(frame);
    EndNotice end = endNoticeOf(frame);
    endAnnounced_ = endAnnounced_ || end == EndNotice::clean;
    refused_ = refused_ || end == EndNotice::refused;
  }
}

int CliSession::run(int inputFd) {
  inputFd_ = inputFd;
  std::vector<std::string> frames;
  // What is printed makes way for the line being typed; the line comes back
  // after it while lines are still read.
  auto hideTypedLine = [&] {
    if (editor_ != nullptr) editor_->hideLine();
  };
  auto showTypedLine = [&] {
    if (editor_ != nullptr && inputOpen_ && !disconnecting_) editor_->showLine();
  };
  for (;;) {
    const bool readingInput = inputOpen_ && !disconnecting_;
    int timeout = -1;
    if (disconnecting_) {
      timeout = millisecondsUntil(closeDeadline_);
    } else if (!inputOpen_) {
      timeout = millisecondsUntil(inputEnded_ + options_.wait);
    }
    if (timeout == 0) {
      hideTypedLine();
      if (disconnecting_) {
        note("-- the server did not close the connection; closing it");
        return broken_ ? 1 : 0;
      }
      // The input has ended and the wait is over: leave as /quit does.
      passwordFor_.reset();
      handleLine("/quit");
      continue;
    }

    pollfd fds[2] = {{connection_.fd(), POLLIN, 0}, {inputFd, POLLIN, 0}};
    int ready = ::poll(fds, readingInput ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) {
      note("-- poll failed: " + std::string(std::strerror(errno)));
      return 1;
    }
    if (ready <= 0) continue;

    if (fds[0].revents != 0) {
      frames.clear();
      auto result = connection_.read(frames);
      if (!frames.empty() || result != ServerConnection::ReadResult::data) hideTypedLine();
      printFrames(frames);
      if (result != ServerConnection::ReadResult::data) {
        std::string rest = connection_.pending();
        if (!rest.empty()) note("<< (incomplete) " + rest);
        if (result == ServerConnection::ReadResult::failed) {
          note("-- connection lost: " + std::string(std::strerror(connection_.readError())));
          return 1;
        }
        if (refused_) {
          note("-- the server refused the connection");
          return 1;
        }
        if (!endAnnounced_ || broken_) {
          note("-- connection lost: the server closed it without a disconnect notice");
          return 1;
        }
        note("-- connection closed by the server");
        return 0;
      }
      showTypedLine();
    }
    if (readingInput && fds[1].revents != 0) {
      if (editor_ != nullptr && !passwordFor_) {
        // Printing waits until the typed line is finished.
        editor_->readInput();
        if (editor_->hasLines()) {
          hideTypedLine();
          readEditedInput();
          showTypedLine();
        }
      } else {
        hideTypedLine();
        readInput(inputFd);
        showTypedLine();
      }
    }
  }
}

}  // namespace parlo::cli
