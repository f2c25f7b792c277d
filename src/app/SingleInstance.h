#pragma once
// One running copy per home folder: a lock file held for the life of the
// process and a Unix-domain control socket beside it, both in
// $XDG_RUNTIME_DIR (or /tmp) and named after "parloSocketServerBasic" and the
// home folder, so that copies for different homes run side by side. The lock
// file holds the running copy's pid. A later start for the same home sends
// "show" to the running copy; the parameter q sends "quit".
//
// Threads: construct, acquire and send on the main thread; the commands of
// later starts arrive on the listening thread.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace parlo::app {

class SingleInstance {
 public:
  // `home` is the home folder; it is named by its canonical path.
  explicit SingleInstance(const std::filesystem::path& home);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process now holds the lock (no other copy runs for this
  // home); it then writes its pid into the lock file.
  bool acquire();
  // The pid written by the copy that holds the lock, when it can be read.
  std::optional<pid_t> runningPid() const;
  // True when a copy for this home holds the lock right now.
  bool copyRunning() const;
  // Sends a command ("show" or "quit") to the running copy; false when none answers.
  bool sendToRunning(const std::string& command);
  // Waits until no copy holds the lock; false when one still does at `timeout`.
  bool waitUntilEnded(std::chrono::milliseconds timeout) const;
  // Serves commands from later starts on a thread of its own.
  void listen(std::function<void(const std::string&)> onCommand);
  // Ends that thread (also done by the destructor); no command arrives after.
  void stopListening();

  const std::string& lockPath() const { return lockPath_; }

 private:
  std::string lockPath_, socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace parlo::app
