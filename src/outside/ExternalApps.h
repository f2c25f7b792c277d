#pragma once
// Companion programs: those of externalAppStart run once per process, at the
// first server start; those of externalAppStop at shutdown. Each command line
// is split into words (CommandLine.h); the first word names a program in the
// home folder's "externalApp/" folder, the rest are its arguments.
//
// Thread safe: the start list is taken on the main loop and run on the
// outside-world worker; the stop list runs on the main loop at the end;
// appsStarted() may be read by any thread.
#include <mutex>
#include <string>
#include <vector>

#include "core/Model.h"

namespace parlo::outside {

struct OutsideParts;

class ExternalApps {
 public:
  // The start list of the configuration just loaded, at the first call in
  // the life of the module; empty at every later call. The list is consumed.
  std::vector<TExternalApp> takeStartList(OutsideParts& m);
  // Starts the programs of a list taken above, in order. Any thread.
  void startExternalApps(OutsideParts& m, const std::vector<TExternalApp>& list);
  // stopExternalApps: runs the stop list (once, at shutdown).
  void stopExternalApps(OutsideParts& m);
  // The "<app>{commandLine}</app>" elements of the programs started.
  std::string appsStarted() const;

 private:
  mutable std::mutex mutex_;
  bool appsPending_ = true;   // guarded by mutex_
  std::string appsStarted_;   // guarded by mutex_
};

// Starts one command line of the externalApp folder. 0 when it runs, else
// the errno of the failed start; `error` gets a text for other failures
// (an unbalanced quote, an empty line), with the result -1.
int runExternalApp(OutsideParts& m, const std::string& commandLine, std::string& error);

}  // namespace parlo::outside
