/*
 * Starts the configured companion programs and records which start-list programs ran.
 * takeStartList hands the list over once, startExternalApps works through it, and stopExternalApps
 * uses up the stop list; both go through runExternalApp. The mutex covers the pending flag and the
 * record, not the starting of programs.
 */
#include "outside/ExternalApps.h"

#include <cstring>

#include "outside/CommandLine.h"
#include "outside/OutsideParts.h"
#include "outside/ProgramStarter.h"

namespace parlo::outside {

int runExternalApp(OutsideParts& m, const std::string& commandLine, std::string& error) {
  auto words = splitCommandLine(commandLine);
  if (!words) {
    error = "unbalanced quote in " + commandLine;
    return -1;
  }
  if (words->empty()) {
    error = "empty command line";
    return -1;
  }
  // Built before the first word is erased; "tool -x 'a b'" gives externalApp/tool with the
  // arguments -x and a b.
  std::string program = m.identity.homePath("externalApp/" + words->front());
  words->erase(words->begin());
  return startProgram(program, *words);
}

std::vector<TExternalApp> ExternalApps::takeStartList(OutsideParts& m) {
  {
    std::lock_guard lock(mutex_);
    if (!appsPending_) return {};
    // Cleared even if the list turns out empty, so a later call returns early and leaves
    // appsAtStart untouched.
    appsPending_ = false;
    appsStarted_.clear();
  }
  std::vector<TExternalApp> list;
  list.swap(m.registries.appsAtStart);
  return list;
}

void ExternalApps::startExternalApps(OutsideParts& m, const std::vector<TExternalApp>& list) {
  for (const TExternalApp& app : list) {
    const std::string& commandLine = app.commandLine;
    // The try stands inside the loop so that one failing program does not keep the next from
    // starting.
    try {
      std::string error;
      int rc = runExternalApp(m, commandLine, error);
      if (rc == 0) {
        // Locked just for the append, so appsStarted() need not wait while a program is being
        // started.
        std::lock_guard lock(mutex_);
        appsStarted_ += "<app>" + commandLine + "</app>";
      } else if (rc > 0) {
        m.log.logError("AppStart WinExec: " + std::to_string(rc));
      } else {
        m.log.logError("AppStart: " + error);
      }
    } catch (const std::exception& e) {
      m.log.logError(std::string("AppStart: ") + e.what());
    }
  }
}

void ExternalApps::stopExternalApps(OutsideParts& m) {
  auto& list = m.registries.appsAtStop;
  while (!list.empty()) {
    try {
      std::string error;
      int rc = runExternalApp(m, list.front().commandLine, error);
      if (rc > 0) m.log.logError("AppStop: " + std::string(std::strerror(rc)));
      if (rc < 0) m.log.logError("AppStop: " + error);
    } catch (const std::exception& e) {
      m.log.logError(std::string("AppStop: ") + e.what());
    }
    // Erased whether the start worked or not; otherwise a failing entry would be tried for ever.
    list.erase(list.begin());
  }
}

std::string ExternalApps::appsStarted() const {
  std::lock_guard lock(mutex_);
  return appsStarted_;
}

}  // namespace parlo::outside
