#pragma once
// The link to the service manager (systemd, Type=notify): readiness, reloads,
// the stop and the watchdog, sent over $NOTIFY_SOCKET. Without that variable
// (a start by hand) every call does nothing.
//
// Threads: any; each call sends one datagram.
#include <chrono>
#include <optional>
#include <string>

namespace parlo::app {

class ServiceManager {
 public:
  // Reads $WATCHDOG_USEC (and $WATCHDOG_PID, when set, must name this process).
  ServiceManager();

  // How often the watchdog must be fed; none when no watchdog is armed.
  std::optional<std::chrono::microseconds> watchdogInterval() const { return watchdog_; }

  // READY=1 with the status line.
  void ready(const std::string& status) const;
  // RELOADING=1 (followed by ready() once the reload is done).
  void reloading() const;
  void stopping() const;
  // WATCHDOG=1.
  void feedWatchdog() const;

 private:
  void send(const std::string& state) const;

  std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace parlo::app
