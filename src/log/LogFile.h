#pragma once
// One daily log file: buffered, kept open while lines keep coming, closed
// after `idleLimit` quiet one-second ticks, and changed when the name of the
// target file changes (the date). Used by the main thread only.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/MainLoop.h"

namespace parlo::log {

class LogFile {
 public:
  explicit LogFile(MainLoop& loop);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes one line (text + CR LF) to fileName; never fails towards the caller.
  void writeLine(const std::string& text);
  // Stops the timer, flushes and closes the file. Safe when already closed.
  void closeLog();
  // One idle tick; the timer calls it once a second while the file is open.
  void timerTick();
  bool isOpen() const { return file_ != nullptr; }

  std::string fileName;   // the file the next line goes to
  const std::string& openName() const { return openName_; }
  uint32_t idleLimit = 60;

 private:
  MainLoop& loop_;
  std::FILE* file_ = nullptr;
  std::string openName_;
  uint32_t idleCount_ = 0;
  MainLoop::TimerId timer_ = 0;
};

}  // namespace parlo::log
