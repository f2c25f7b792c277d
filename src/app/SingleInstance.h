#pragma once
// One running copy per user: a lock file held for the life of the process and
// a Unix-domain control socket beside it, both in $XDG_RUNTIME_DIR (or /tmp)
// and named after "parloSocketServerBasic". A later start sends "show" to the
// running copy; the parameter q sends "quit".
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace parlo::app {

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();

  // True when this process now holds the lock (no other copy runs).
  bool acquire();
  // Sends a command ("show" or "quit") to the running copy; false when none answers.
  bool sendToRunning(const std::string& command);
  // Serves commands from later starts on a thread of its own.
  void listen(std::function<void(const std::string&)> onCommand);
  // Ends the serving of commands (waits for its thread); the lock stays held.
  void stopListening();

 private:
  std::string lockPath_, socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace parlo::app
