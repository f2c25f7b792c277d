#include "log/LogFile.h"

namespace parlo::log {

LogFile::~LogFile() { closeLog(); }

void LogFile::writeLine(const std::string& fileName, const std::string& text, uint32_t times) {
  LockGuard lock(mutex_);
  // A new name (the first line of a new day) closes the old file first, so
  // it is complete on disk.
  if (fileName != openName_ && !openName_.empty()) closeLocked();
  if (!file_) {
    file_ = std::fopen(fileName.c_str(), "ab");
    if (!file_) {
      closeLocked();
      return;  // openName_ keeps its old value: the next line tries again
    }
    // Lines are flushed per batch of the writer: a large buffer makes one
    // write of many lines.
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
  }
  // mutex_ already serialises the uses of file_: the stream's own lock is not needed.
  bool ok = true;
  for (uint32_t i = 0; i < times && ok; ++i)
    ok = fwrite_unlocked(text.data(), 1, text.size(), file_) == text.size() &&
         fwrite_unlocked("\r\n", 1, 2, file_) == 2;
  if (!ok) {
    closeLocked();
    return;
  }
  openName_ = fileName;
  idleCount_ = 0;
}

void LogFile::flush() {
  LockGuard lock(mutex_);
  if (file_ && std::fflush(file_) != 0) closeLocked();
}

void LogFile::closeLog() {
  LockGuard lock(mutex_);
  closeLocked();
}

void LogFile::closeLocked() {
  idleCount_ = 0;
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
}

void LogFile::timerTick() {
  LockGuard lock(mutex_);
  if (!file_) return;  // the timer runs only while the file is open
  if (++idleCount_ >= idleLimit_) closeLocked();
}

bool LogFile::isOpen() const {
  LockGuard lock(mutex_);
  return file_ != nullptr;
}

std::string LogFile::openName() const {
  LockGuard lock(mutex_);
  return openName_;
}

void LogFile::setIdleLimit(uint32_t ticks) {
  LockGuard lock(mutex_);
  idleLimit_ = ticks;
}

}  // namespace parlo::log
