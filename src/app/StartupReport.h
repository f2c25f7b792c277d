#pragma once
// What the creation of the server module has to say about the administrator
// file and the administration server's start. Nothing can be said while the
// module is created (no log channel is on, no sink is registered yet), so the
// lines are kept until the first start of the socket server has set the
// channels up from Parlo.config, then posted once: each to the error channel
// (stderr of parlo-basic and the error file), and a line on the server
// channel (the terminal and the server log) when the account file was not
// read.
//
// Threads: collectErrors and post on the main thread; the collecting sink
// runs on the log writer's thread.
#include <functional>
#include <string>
#include <vector>

#include "accounts/AdminFile.h"
#include "core/ThreadAnnotations.h"
#include "log/LogChannels.h"

namespace parlo::app {

class StartupReport {
 public:
  // Keeps the notes of the administrator file and, when it was not read,
  // the line that says so.
  void noteAdminFile(const accounts::AdminFile& file);
  // Runs `step`, keeping the error lines it posts to `log` (the module's
  // error sink is not registered yet: it must be free).
  void collectErrors(log::LogChannels& log, const std::function<void()>& step) EXCLUDES(mutex_);
  // Posts what was kept, the first time only.
  void post(log::LogChannels& log) EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::vector<std::string> errorLines_ GUARDED_BY(mutex_);
  // Main thread only.
  std::vector<std::string> serverLines_;
  bool posted_ = false;
};

}  // namespace parlo::app
