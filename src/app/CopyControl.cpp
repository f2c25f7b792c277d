/*
 * Settles which home folder a program works with and stops the copy running for it from outside.
 * quitRunningCopy relies on SingleInstance to see the copy, send it "quit" and wait for its end,
 * and turns each outcome into an exit status.
 */
#include "app/CopyControl.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace parlo::app {

namespace fs = std::filesystem;

namespace {
// How long "q" waits for the running copy to finish its stop.
constexpr std::chrono::seconds kQuitWait{60};
}  // namespace

fs::path executableFolder() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in.
  return ec ? fs::current_path() : self.parent_path();
}

fs::path resolveHome(const fs::path& given) {
  fs::path home = given;
  if (home.empty()) home = std::getenv("PARLO_HOME") ? fs::path(std::getenv("PARLO_HOME")) : executableFolder();
  std::error_code ec;
  fs::path absolute = fs::absolute(home, ec);
  return ec ? home : absolute;
}

std::string pidText(const SingleInstance& instance) {
  auto pid = instance.runningPid();
  return pid ? " (pid " + std::to_string(*pid) + ")" : "";
}

int failWith(const std::string& program, const std::string& text) {
  std::cerr << program << ": " << text << std::endl;
  return 1;
}

int quitRunningCopy(SingleInstance& instance, const fs::path& home, const std::string& program) {
  if (!instance.copyRunning()) return failWith(program, "no copy is running for the home folder " + home.string());
  // Taken before the quit is sent, while the copy is still known to run; the messages below need
  // it afterwards.
  std::string pid = pidText(instance);
  // A copy that has just started may not take commands yet.
  bool sent = false;
  // Up to 50 pauses of 100 ms, about five seconds in all; the loop ends early when the command is
  // taken or the copy has gone.
  for (int tries = 0; !(sent = instance.sendToRunning("quit")) && tries < 50 && instance.copyRunning(); ++tries)
    ::usleep(100000);
  if (!sent) {
    if (!instance.copyRunning()) return 0;  // it ended meanwhile
    return failWith(program, "the running copy" + pid + " does not take commands");
  }
  if (!instance.waitUntilEnded(kQuitWait)) return failWith(program, "the running copy" + pid + " has not ended yet");
  return 0;
}

}  // namespace parlo::app
