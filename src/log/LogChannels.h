#pragma once
// The three log channels (server, protocol, error) and their daily files.
// The post operations may be called from any thread: the line is handed to
// the main thread, written there, and the poster returns after that. A channel
// that is switched off costs the poster nothing. Everything else runs on the
// main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/DateTime.h"
#include "core/MainLoop.h"
#include "log/LogFile.h"

namespace parlo::log {

// The switches and folder the configuration load sets.
struct LogSwitches {
  std::atomic<bool> isLogging{false};
  std::atomic<bool> isLoggingMsg{false};
  std::atomic<bool> isLoggingError{false};
  std::atomic<bool> showLog{true};
};

class LogChannels {
 public:
  LogChannels(MainLoop& loop, const Clock& clock);
  ~LogChannels();

  // Any thread.
  void logServer(const std::string& text);
  void logProtocol(const std::string& text);
  void logError(const std::string& text);
  // The system log (syslog, ident "Parlotron - Parlo").
  void writeEventLog(const std::string& text);

  // Main thread: the channel writers and the files.
  void writeServerLog(const std::string& text);
  void writeProtocolLog(const std::string& text);
  void writeErrorLog(const std::string& text);
  // closeLog on all three files in the order server, protocol, error.
  void closeAll();

  // Lines handed to the main thread and not written yet. Any thread.
  int64_t linesQueued() const { return linesQueued_.load(std::memory_order_relaxed); }

  LogSwitches switches;
  // Folder of the log files, ending with "/". Guarded by pathMutex_.
  std::string logPath() const;
  void setLogPath(std::string path);
  // Receiver of console lines (main thread), or none.
  void setConsoleSink(std::function<void(const std::string&)> sink);

  LogFile& serverFile() { return *serverLog_; }
  LogFile& protocolFile() { return *protocolLog_; }
  LogFile& errorFile() { return *errorLog_; }

 private:
  void post(void (LogChannels::*writer)(const std::string&), const std::string& text);
  // Writes "date time<TAB>text" to the channel's file for today.
  void writeStamped(LogFile& file, const char* prefix, const std::string& text, TDateTime now);
  void toConsole(const std::string& text, TDateTime now);

  MainLoop& loop_;
  const Clock& clock_;
  std::atomic<int64_t> linesQueued_{0};  // self-synchronised
  mutable std::mutex pathMutex_;
  std::string logPath_;  // guarded by pathMutex_
  std::function<void(const std::string&)> consoleSink_;  // main thread only
  std::unique_ptr<LogFile> serverLog_, protocolLog_, errorLog_;  // main thread only
};

// Removes every NUL, TAB, LF and CR.
std::string stripControlChars(const std::string& text);
// Replaces the values of password attributes (any attribute whose name ends in
// "password", any letter case) by "***" so that no secret reaches a log.
std::string maskPasswords(const std::string& message);

}  // namespace parlo::log
