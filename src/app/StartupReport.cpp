/*
 * Collects lines in memory while the module is created and hands them to the log channels at the
 * first post(). Lines must be noted before that call, as later ones are not posted.
 */
#include "app/StartupReport.h"

namespace parlo::app {

void StartupReport::noteAdminFile(const accounts::AdminFile& file) {
  {
    LockGuard lock(mutex_);
    for (const config::ConfigNote& n : file.notes.notes) errorLines_.push_back("Admin config: " + file.notes.line(n));
  }
  std::string summary = accounts::adminFileSummary(file);
  if (!summary.empty()) serverLines_.push_back("Admin accounts: " + summary);
}

void StartupReport::collectErrors(log::LogChannels& log, const std::function<void()>& step) {
  log.setErrorSink([this](const std::string& text) {
    LockGuard lock(mutex_);
    errorLines_.push_back(text);
  });
  step();
  log.drain();  // the sink has had every line posted by the step
  log.setErrorSink({});
}

void StartupReport::post(log::LogChannels& log) {
  if (posted_) return;
  posted_ = true;
  std::vector<std::string> errors;
  {
    LockGuard lock(mutex_);
    // Swapped out so that the mutex is not held during the calls into the log, whose sink may take
    // it.
    errors.swap(errorLines_);
  }
  for (std::string& line : errors) log.logError(std::move(line));
  for (std::string& line : serverLines_) log.logServer(std::move(line));
  serverLines_.clear();
}

}  // namespace parlo::app
