#pragma once
// The three log channels (server, protocol, error) and their daily files.
//
// Posting (any thread) stamps the line with the time and queues it; a
// channel that is switched off costs the poster nothing. One writer thread
// takes the queue in posted order, writes each line to its channel's file,
// flushes the files after each batch (so a line is on disk within moments)
// and hands the server and protocol lines, in the same order, to the console
// sink. The queue is bounded: a poster waits only while it is full, and no
// line is dropped. Code that holds a shared lock defers its posts (see
// DeferLogPosts) so that it never waits on the queue while holding it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DateTime.h"
#include "core/ThreadAnnotations.h"
#include "log/LogFile.h"

namespace parlo::log {

// The switches the configuration load sets.
struct LogSwitches {
  std::atomic<bool> isLogging{false};
  std::atomic<bool> isLoggingMsg{false};
  std::atomic<bool> isLoggingError{false};
  std::atomic<bool> showLog{true};
};

enum class Channel : uint8_t { Server, Protocol, Error, SetPath };

// One queued post: its channel, the moment it was posted, its text (for
// SetPath: the new log folder). A text posted many times (one notice to
// every member of a room) is shared instead of copied.
struct LogEntry {
  Channel channel;
  TDateTime stamp;
  std::string text;
  bool toFile = true;  // the channel's switch was on when the line was posted
  std::shared_ptr<const std::string> sharedText = nullptr;  // when set, the text
  uint32_t copies = 1;  // lines written with this text and stamp

  const std::string& textOf() const { return sharedText ? *sharedText : text; }
};

// Receives one console line ("hh:mm:ss", three blanks, the text).
using ConsoleSink = std::function<void(const std::string& line)>;
// Runs a job on the thread the sink needs (for a window: its main thread).
// The jobs must run in the order they are handed over.
using SinkExecutor = std::function<void(std::function<void()> job)>;
// Receives the text of every error line, also while the error file is off.
using ErrorSink = std::function<void(const std::string& text)>;

class LogChannels {
 public:
  static constexpr size_t kDefaultQueueLimit = 16384;

  explicit LogChannels(const Clock& clock, size_t queueLimit = kDefaultQueueLimit);
  // Writes what is queued, then stops the writer and closes the files.
  ~LogChannels();
  LogChannels(const LogChannels&) = delete;
  LogChannels& operator=(const LogChannels&) = delete;

  // Any thread. Never fail towards the caller.
  void logServer(std::string text) { post(Channel::Server, switches.isLogging, std::move(text)); }
  void logProtocol(std::string text) { post(Channel::Protocol, switches.isLoggingMsg, std::move(text)); }
  // The same line `copies` times (one frame sent to many clients).
  void logProtocol(std::shared_ptr<const std::string> text, uint32_t copies = 1);
  void logError(std::string text) { post(Channel::Error, switches.isLoggingError, std::move(text)); }
  // The system log (syslog, ident "Parlotron - Parlo"), written at once.
  void writeEventLog(const std::string& text);

  // Any thread: returns once every line posted before the call is written
  // and flushed. On the writer thread (a console sink) it returns at once.
  void drain() EXCLUDES(queueMutex_);
  // drain(), then closeLog on the three files in the order server, protocol, error.
  void closeAll();
  // Lines posted and not written yet. Any thread.
  uint64_t linesQueued() EXCLUDES(queueMutex_);

  LogSwitches switches;
  // Folder of the log files, ending with "/". Lines posted after the change
  // go to the new folder, lines posted before it to the old one.
  std::string logPath() const EXCLUDES(pathMutex_);
  void setLogPath(std::string path) EXCLUDES(pathMutex_);
  // Registers the console sink. Without an executor the sink runs on the
  // writer thread; with one, each batch of lines is handed to it as one job.
  void setConsoleSink(ConsoleSink sink, SinkExecutor executor = {}) EXCLUDES(sinkMutex_);
  // Registers the error sink; it runs on the writer thread, in line order.
  void setErrorSink(ErrorSink sink) EXCLUDES(sinkMutex_);

  LogFile& serverFile() { return serverLog_; }
  LogFile& protocolFile() { return protocolLog_; }
  LogFile& errorFile() { return errorLog_; }

  // Queues entries already stamped (DeferLogPosts hands its collection over).
  void enqueue(std::vector<LogEntry>& entries) EXCLUDES(queueMutex_);

 private:
  struct Sink {
    ConsoleSink sink;
    SinkExecutor executor;
  };

  void post(Channel channel, const std::atomic<bool>& on, std::string&& text,
            std::shared_ptr<const std::string> sharedText = nullptr, uint32_t copies = 1);
  void run() EXCLUDES(queueMutex_);
  // Writer thread: one batch in posted order.
  void enqueue(LogEntry* entries, size_t count) EXCLUDES(queueMutex_);
  void writeBatch(std::deque<LogEntry>& batch);
  // A console line and how many times over it is shown (a notice's copies).
  struct ConsoleLine {
    std::string text;
    uint32_t times = 1;
  };
  void writeEntry(const LogEntry& entry, std::vector<ConsoleLine>& console);
  const std::string& stampText(TDateTime stamp);
  void writeErrorLine(const std::string& text, TDateTime stamp);
  void tickFiles();

  const Clock& clock_;
  const size_t queueLimit_;

  mutable Mutex pathMutex_;
  std::string logPath_ GUARDED_BY(pathMutex_);

  Mutex sinkMutex_;
  std::shared_ptr<const Sink> sink_ GUARDED_BY(sinkMutex_);
  std::shared_ptr<const ErrorSink> errorSink_ GUARDED_BY(sinkMutex_);
  std::atomic<bool> hasErrorSink_{false};

  Mutex queueMutex_;
  std::condition_variable_any wakeWriter_;   // entries queued, or stop
  std::condition_variable_any queueChanged_;  // room in the queue, or lines written
  std::deque<LogEntry> queue_ GUARDED_BY(queueMutex_);
  uint64_t posted_ GUARDED_BY(queueMutex_) = 0;   // entries ever queued
  uint64_t written_ GUARDED_BY(queueMutex_) = 0;  // entries written and flushed
  size_t waitingPosters_ GUARDED_BY(queueMutex_) = 0;
  bool writerIdle_ GUARDED_BY(queueMutex_) = false;
  bool stop_ GUARDED_BY(queueMutex_) = false;
  bool writerDone_ GUARDED_BY(queueMutex_) = false;

  // Writer thread only.
  std::string writerPath_;
  int64_t stampSecond_ = -1;
  std::string stampText_;  // "yyyy-mm-dd hh:mm:ss" of stampSecond_
  std::string stampDate_;  // "yyyy-mm-dd" of stampSecond_
  std::string serverName_, protocolName_, line_;  // reused for each line
  bool hasSink_ = false;  // a console sink is registered (for this batch)

  LogFile serverLog_, protocolLog_, errorLog_;  // self-synchronised
  std::thread writer_;
};

// While an object of this class lives on a thread, the posts of that thread
// are collected instead of queued; the outermost one queues them, in order,
// when it ends. Shared-lock holders put one in front of their lock, so the
// lines are queued after the lock is released.
class DeferLogPosts {
 public:
  DeferLogPosts();
  ~DeferLogPosts();
  DeferLogPosts(const DeferLogPosts&) = delete;
  DeferLogPosts& operator=(const DeferLogPosts&) = delete;

  // The collection of this thread while one is open (used by LogChannels).
  static bool collect(LogChannels& target, LogEntry&& entry);

 private:
  bool outermost_;
};

}  // namespace parlo::log
