#pragma once
// One running copy per home folder: a lock file held for the life of the
// process and a Unix-domain control socket, both in the home folder itself
// and named after "parloSocketServerBasic", so that whoever runs a command
// for a home (the service's user, root, an operator with another
// XDG_RUNTIME_DIR) finds the copy that runs for it, and copies for different
// homes run side by side. The lock file holds the running copy's pid. A later
// start for the same home sends "show" to the running copy; the parameter q
// sends "quit". The running copy takes commands only from its own user and
// root (checked with SO_PEERCRED).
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
  // home); it then writes its pid into the lock file. A home where no lock
  // file can be made (a read-only folder) runs without the check.
  bool acquire();
  // The pid written by the copy that holds the lock, when it can be read.
  std::optional<pid_t> runningPid() const;
  // True when a copy for this home holds the lock right now.
  bool copyRunning() const;
  // Sends a command ("show" or "quit") to the running copy; false when none answers.
  bool sendToRunning(const std::string& command);
  // Waits until no copy holds the lock; false when one still does at `timeout`.
  bool waitUntilEnded(std::chrono::milliseconds timeout) const;
  // Serves commands from later starts on a thread of its own. A command from
  // a process of another user (not root) is dropped.
  void listen(std::function<void(const std::string&)> onCommand);
  // Ends that thread (also done by the destructor); no command arrives after.
  void stopListening();

  const std::string& lockPath() const { return lockPath_; }
  const std::string& socketPath() const { return socketPath_; }

 private:
  // The address of the control socket: its path when that fits a socket
  // address, else the same file reached through the home folder's open
  // descriptor (/proc/self/fd/N/...), which always does.
  std::string socketAddress() const;

  std::string lockPath_, socketPath_;
  int homeFd_ = -1;  // the home folder, for a socket path too long to name directly
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether a control command from a process of user `peer` is taken by a copy
// running as user `self`: the same user or root.
bool controlPeerAllowed(uid_t peer, uid_t self);

}  // namespace parlo::app
