/*
 * Turns each event of the server's life into an sd_notify message. All of them go through send(),
 * which drops the result, so callers do not learn of a failed notice.
 */
#include "app/ServiceManager.h"

#include <systemd/sd-daemon.h>
#include <time.h>

namespace parlo::app {

ServiceManager::ServiceManager() {
  uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) watchdog_ = std::chrono::microseconds(usec);
}

void ServiceManager::send(const std::string& state) const { sd_notify(0, state.c_str()); }

void ServiceManager::ready(const std::string& status) const { send("READY=1\nSTATUS=" + status); }

void ServiceManager::reloading() const {
  // The moment of the reload lets the manager tell this READY=1 from an older one.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds both become microseconds: 12 s and 345678900 ns give 12345678.
  uint64_t usec = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec));
}

void ServiceManager::stopping() const { send("STOPPING=1"); }

void ServiceManager::feedWatchdog() const { send("WATCHDOG=1"); }

}  // namespace parlo::app
