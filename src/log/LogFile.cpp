#include "log/LogFile.h"

namespace parlo::log {

LogFile::LogFile(MainLoop& loop) : loop_(loop) {}

LogFile::~LogFile() { closeLog(); }

void LogFile::writeLine(const std::string& text) {
  if (fileName != openName_ && !openName_.empty()) closeLog();
  if (!file_) {
    file_ = std::fopen(fileName.c_str(), "ab");
    if (!file_) {
      closeLog();
      return;
    }
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fwrite("\r\n", 1, 2, file_) == 2;
  if (!ok) {
    closeLog();
    return;
  }
  openName_ = fileName;
  idleCount_ = 0;
  if (timer_ == 0) timer_ = loop_.startTimer(std::chrono::seconds(1), [this] { timerTick(); });
}

void LogFile::closeLog() {
  if (timer_ != 0) {
    loop_.stopTimer(timer_);
    timer_ = 0;
  }
  idleCount_ = 0;
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
}

void LogFile::timerTick() {
  if (++idleCount_ >= idleLimit) closeLog();
}

}  // namespace parlo::log
