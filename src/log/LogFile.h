#pragma once
// One daily log file: kept open while lines keep coming, closed after
// `idleLimit` quiet one-second ticks, and changed when the name of the target
// file changes (the date). The log writer thread writes it and ticks it once a
// second; closeLog may come from any thread (a stop, a maintenance request).
// Thread safe: every operation takes the file's own lock.
#include <cstdint>
#include <string>

#include "core/ThreadAnnotations.h"

namespace parlo::log {

class LogFile {
 public:
  static constexpr size_t kBufferBytes = 256 * 1024;

  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes one line (text + CR LF) to `fileName`, `times` times over; never
  // fails towards the caller. Lines may stay in the file's buffer until flush().
  void writeLine(const std::string& fileName, const std::string& text, uint32_t times = 1) EXCLUDES(mutex_);
  // Hands what is buffered to the file (the log writer does this after each batch).
  void flush() EXCLUDES(mutex_);
  // Flushes and closes the file. Safe when already closed.
  void closeLog() EXCLUDES(mutex_);
  // One idle tick; the log writer calls it once a second.
  void timerTick() EXCLUDES(mutex_);
  bool isOpen() const EXCLUDES(mutex_);
  std::string openName() const EXCLUDES(mutex_);
  void setIdleLimit(uint32_t ticks) EXCLUDES(mutex_);

 private:
  void closeLocked() REQUIRES(mutex_);
  // Hands the buffer to the file; false when the file refused it.
  bool writeOutLocked() REQUIRES(mutex_);

  mutable Mutex mutex_;
  int fd_ GUARDED_BY(mutex_) = -1;
  // Lines not handed to the file yet: written out when it passes
  // kBufferBytes, at flush() and at the close, each time in one write.
  std::string buffer_ GUARDED_BY(mutex_);
  std::string openName_ GUARDED_BY(mutex_);
  uint32_t idleCount_ GUARDED_BY(mutex_) = 0;
  uint32_t idleLimit_ GUARDED_BY(mutex_) = 60;
};

}  // namespace parlo::log
