#include "log/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace parlo::log {

LogFile::~LogFile() { closeLog(); }

void LogFile::writeLine(const std::string& fileName, const std::string& text, uint32_t times) {
  LockGuard lock(mutex_);
  // A new name (the first line of a new day) closes the old file first, so
  // it is complete on disk.
  if (fileName != openName_ && !openName_.empty()) closeLocked();
  if (fd_ < 0) {
    fd_ = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      closeLocked();
      return;  // openName_ keeps its old value: the next line tries again
    }
  }
  if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
  for (uint32_t i = 0; i < times; ++i) {
    buffer_.append(text).append("\r\n");
    if (buffer_.size() >= kBufferBytes && !writeOutLocked()) {
      closeLocked();
      return;
    }
  }
  openName_ = fileName;
  idleCount_ = 0;
}

bool LogFile::writeOutLocked() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      buffer_.clear();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return true;
}

void LogFile::flush() {
  LockGuard lock(mutex_);
  if (fd_ >= 0 && !writeOutLocked()) closeLocked();
}

void LogFile::closeLog() {
  LockGuard lock(mutex_);
  closeLocked();
}

void LogFile::closeLocked() {
  idleCount_ = 0;
  if (fd_ >= 0) {
    writeOutLocked();
    ::close(fd_);
    fd_ = -1;
  }
  std::string().swap(buffer_);  // a closed file holds no memory
}

void LogFile::timerTick() {
  LockGuard lock(mutex_);
  if (fd_ < 0) return;  // the timer runs only while the file is open
  if (++idleCount_ >= idleLimit_) closeLocked();
}

bool LogFile::isOpen() const {
  LockGuard lock(mutex_);
  return fd_ >= 0;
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
