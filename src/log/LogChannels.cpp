#include "log/LogChannels.h"

#include <syslog.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/FramedList.h"
#include "log/LogEscape.h"

namespace parlo::log {

namespace {
// Counted in ticks of the writer, which come at least a second apart: a file is closed on the 30th
// tick in a row without a line.
constexpr uint32_t kIdleLimit = 30;

// The collection of DeferLogPosts on this thread.
struct Deferred {
  int depth = 0;
  std::vector<std::pair<LogChannels*, LogEntry>> entries;
};
// One per thread, so collecting needs no lock and a scope on one thread does not hold back the
// posts of another.
thread_local Deferred deferred;

// The writer thread of the LogChannels object it serves, for drain().
thread_local const LogChannels* writerOf = nullptr;

// Appends text without its NUL, TAB, LF and CR.
void appendWithoutControlChars(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = findControlByte(text); i != std::string_view::npos; i = findControlByte(text, i + 1)) {
    const char c = text[i];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r') {
      out.append(text.data() + start, i - start);
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

}  // namespace

LogChannels::LogChannels(const Clock& clock, size_t queueLimit)
    : clock_(clock), queueLimit_(queueLimit > 0 ? queueLimit : 1) {
  serverLog_.setIdleLimit(kIdleLimit);
  protocolLog_.setIdleLimit(kIdleLimit);
  errorLog_.setIdleLimit(kIdleLimit);
  // Started last: the idle limits are set, and the members run() uses are declared before writer_
  // and so already built.
  writer_ = std::thread([this] { run(); });
}

LogChannels::~LogChannels() {
  {
    // Set under the lock so that the writer cannot miss it between testing stop_ and going to
    // sleep.
    LockGuard lock(queueMutex_);
    stop_ = true;
  }
  wakeWriter_.notify_all();
  writer_.join();  // the writer empties the queue before it ends
  serverLog_.closeLog();
  protocolLog_.closeLog();
  errorLog_.closeLog();
}

std::string LogChannels::logPath() const {
  LockGuard lock(pathMutex_);
  return logPath_;
}

// Keeps the path twice: logPath_ answers logPath() at once, while the writer's own copy changes
// only when it reaches the SetPath entry.
void LogChannels::setLogPath(std::string path) {
  {
    LockGuard lock(pathMutex_);
    logPath_ = path;
  }
  std::vector<LogEntry> change;
  change.push_back(LogEntry{Channel::SetPath, 0, std::move(path), true});
  enqueue(change);
}

void LogChannels::setConsoleSink(ConsoleSink sink, SinkExecutor executor) {
  // writeBatch() takes its own reference to this object, so a batch or a job already handed to the
  // executor may still call the old sink after this returns.
  auto s = sink ? std::make_shared<const Sink>(Sink{std::move(sink), std::move(executor)}) : nullptr;
  LockGuard lock(sinkMutex_);
  sink_ = std::move(s);
}

void LogChannels::setErrorSink(ErrorSink sink) {
  auto s = sink ? std::make_shared<const ErrorSink>(std::move(sink)) : nullptr;
  LockGuard lock(sinkMutex_);
  // Lets post() and writeEntry() see without sinkMutex_ whether an error sink is there.
  hasErrorSink_ = static_cast<bool>(s);
  errorSink_ = std::move(s);
}

void LogChannels::logProtocol(std::shared_ptr<const std::string> text, uint32_t copies) {
  if (text && copies > 0) post(Channel::Protocol, switches.isLoggingMsg, {}, std::move(text), copies);
}

void LogChannels::post(Channel channel, const std::atomic<bool>& on, std::string&& text,
                       std::shared_ptr<const std::string> sharedText, uint32_t copies) {
  const bool toFile = on.load(std::memory_order_relaxed);
  // An error line goes on even with its file switched off if an error sink wants it; toFile then
  // keeps it out of the file.
  if (!toFile && !(channel == Channel::Error && hasErrorSink_.load(std::memory_order_relaxed))) return;
  try {
    LogEntry entry{channel, clock_.nowDateTime(), std::move(text), toFile, std::move(sharedText), copies};
    // collect() moves from the entry only when it returns true, so after false the entry is still
    // whole for the queue.
    if (DeferLogPosts::collect(*this, std::move(entry))) return;
    enqueue(&entry, 1);
  } catch (...) {
  }
}

void LogChannels::enqueue(std::vector<LogEntry>& entries) { enqueue(entries.data(), entries.size()); }

void LogChannels::enqueue(LogEntry* entries, size_t count) {
  size_t next = 0;
  bool wake = false;
  // The writer itself (a console sink that logs) never waits for room: it
  // would wait for itself.
  const bool mayWait = writerOf != this;
  {
    UniqueLock lock(queueMutex_);
    while (next < count) {
      // With a limit of 2 and three entries, two go in and the third waits here until the writer
      // has swapped the queue out.
      while (queue_.size() >= queueLimit_ && !stop_ && mayWait) {
        ++waitingPosters_;
        // The entries just added have not been announced yet; without this an idle writer would
        // sleep on until its next tick.
        if (writerIdle_) wakeWriter_.notify_one();
        queueChanged_.wait(lock);
        --waitingPosters_;
      }
      // Once stopping, the writer takes whatever is queued before it ends.
      for (; next < count && (queue_.size() < queueLimit_ || stop_ || !mayWait); ++next) {
        queue_.push_back(std::move(entries[next]));
        ++posted_;
      }
      // A writer that is not idle tests the queue again under the lock before it sleeps, so it
      // needs no wake-up.
      wake = writerIdle_;
    }
  }
  if (wake) wakeWriter_.notify_one();
}

uint64_t LogChannels::linesQueued() {
  LockGuard lock(queueMutex_);
  return posted_ - written_;
}

void LogChannels::drain() {
  if (writerOf == this) return;
  UniqueLock lock(queueMutex_);
  // Fixed at the start, so lines other threads post meanwhile do not prolong the wait.
  uint64_t target = posted_;
  while (written_ < target && !writerDone_) {
    ++waitingPosters_;
    if (writerIdle_) wakeWriter_.notify_one();
    queueChanged_.wait(lock);
    --waitingPosters_;
  }
}

void LogChannels::closeAll() {
  drain();
  serverLog_.closeLog();
  protocolLog_.closeLog();
  errorLog_.closeLog();
}

void LogChannels::writeEventLog(const std::string& text) {
  openlog("Parlotron - Parlo", LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s", text.c_str());
  closelog();
}

void LogChannels::run() {
  writerOf = this;
  auto nextTick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::deque<LogEntry> batch;
  for (;;) {
    bool stopping;
    {
      UniqueLock lock(queueMutex_);
      // Wakes at nextTick even without entries, so that idle files are still ticked.
      while (queue_.empty() && !stop_ && std::chrono::steady_clock::now() < nextTick) {
        writerIdle_ = true;
        wakeWriter_.wait_until(lock, nextTick);
        writerIdle_ = false;
      }
      // True only when nothing is left; a stop with entries still queued takes one more pass.
      stopping = stop_ && queue_.empty();
      // The batch was cleared at the end of the last pass, so the queue becomes empty and posters
      // can go on while the files are written.
      batch.swap(queue_);
      if (waitingPosters_ > 0) queueChanged_.notify_all();  // room again
    }
    if (!batch.empty()) writeBatch(batch);
    {
      LockGuard lock(queueMutex_);
      // Comes after writeBatch() has flushed. Entries that failed count too, or drain() would wait
      // for them forever.
      written_ += batch.size();
      if (stopping) writerDone_ = true;
      if (waitingPosters_ > 0) queueChanged_.notify_all();
    }
    batch.clear();
    auto now = std::chrono::steady_clock::now();
    if (now >= nextTick) {
      tickFiles();
      // Counted from now and not from the missed tick, so a long batch is followed by one tick and
      // not by several in quick succession.
      nextTick = now + std::chrono::seconds(1);
    }
    if (stopping) return;
  }
}

void LogChannels::writeBatch(std::deque<LogEntry>& batch) {
  std::vector<ConsoleLine> console;
  std::shared_ptr<const Sink> sink;
  {
    LockGuard lock(sinkMutex_);
    sink = sink_;
  }
  hasSink_ = sink != nullptr;
  if (hasSink_) console.reserve(batch.size());
  bool wroteServer = false, wroteProtocol = false, wroteError = false;
  for (auto& entry : batch) {
    try {
      writeEntry(entry, console);
    } catch (...) {
    }
    wroteServer |= entry.channel == Channel::Server;
    wroteProtocol |= entry.channel == Channel::Protocol;
    wroteError |= entry.channel == Channel::Error;
  }
  // One flush per batch and file: a line is on disk right after its batch.
  if (wroteServer) serverLog_.flush();
  if (wroteProtocol) protocolLog_.flush();
  if (wroteError) errorLog_.flush();
  if (console.empty() || !sink) return;
  auto show = [sink, lines = std::move(console)] {
    for (auto& line : lines) {
      for (uint32_t i = 0; i < line.times; ++i) {
        try {
          sink->sink(line.text);
        } catch (...) {
        }
      }
    }
  };
  try {
    if (sink->executor)
      sink->executor(std::move(show));
    else
      show();
  } catch (...) {
  }
}

const std::string& LogChannels::stampText(TDateTime stamp) {
  // A stamp counts days, so 0.5 becomes second 43200. Lines of the same second reuse the formatted
  // texts.
  auto second = static_cast<int64_t>(std::llround(stamp * 86400.0));
  if (second != stampSecond_) {
    stampSecond_ = second;
    stampDate_ = formatDate(stamp);
    stampText_ = stampDate_ + " " + formatTime(stamp);
  }
  return stampText_;
}

void LogChannels::writeEntry(const LogEntry& entry, std::vector<ConsoleLine>& console) {
  switch (entry.channel) {
    case Channel::SetPath:
      writerPath_ = entry.text;
      return;
    case Channel::Error: {
      if (entry.toFile) writeErrorLine(entry.textOf(), entry.stamp);
      std::shared_ptr<const ErrorSink> errorSink;
      if (hasErrorSink_.load(std::memory_order_relaxed)) {
        LockGuard lock(sinkMutex_);
        errorSink = errorSink_;
      }
      try {
        if (errorSink) (*errorSink)(entry.textOf());
      } catch (...) {
      }
      return;
    }
    case Channel::Server:
    case Channel::Protocol:
      break;
  }
  bool isProtocol = entry.channel == Channel::Protocol;
  LogFile& file = isProtocol ? protocolLog_ : serverLog_;
  try {
    const std::string& stamp = stampText(entry.stamp);
    std::string& name = isProtocol ? protocolName_ : serverName_;
    name.assign(writerPath_).append(isProtocol ? "Protocol-" : "Server-").append(stampDate_).append(".log");
    // "date time<TAB>text"; the protocol channel keeps each message on one line.
    line_.assign(stamp).push_back('\t');
    size_t textStart = line_.size();
    if (isProtocol)
      appendWithoutControlChars(line_, entry.textOf());
    else
      line_.append(entry.textOf());
    file.writeLine(name, line_, entry.copies);
    if (switches.showLog.load(std::memory_order_relaxed) && hasSink_) {
      // "hh:mm:ss", three blanks, the text.
      std::string shown;
      shown.reserve(11 + line_.size() - textStart);
      shown.append(stamp, stamp.size() - 8, 8).append("   ").append(line_, textStart);
      console.push_back(ConsoleLine{std::move(shown), std::max<uint32_t>(entry.copies, 1)});
    }
  } catch (const std::exception& e) {
    file.closeLog();
    // Straight to the error file: the writer never queues to itself.
    if (switches.isLoggingError.load(std::memory_order_relaxed))
      writeErrorLine(std::string("Save msg: ") + e.what(), entry.stamp);
  }
}

// Swallows its own failures, since there is no further place to report them.
void LogChannels::writeErrorLine(const std::string& text, TDateTime stamp) {
  try {
    const std::string& stampLine = stampText(stamp);
    errorLog_.writeLine(writerPath_ + "Error-" + stampDate_ + ".log", stampLine + "\t" + text);
  } catch (...) {
    errorLog_.closeLog();
  }
}

void LogChannels::tickFiles() {
  serverLog_.timerTick();
  protocolLog_.timerTick();
  errorLog_.timerTick();
}

// --- DeferLogPosts ---

DeferLogPosts::DeferLogPosts() : outermost_(deferred.depth++ == 0) {}

DeferLogPosts::~DeferLogPosts() {
  --deferred.depth;
  // Of nested scopes only the outermost queues: an inner one leaves its entries for it.
  if (!outermost_ || deferred.entries.empty()) return;
  auto entries = std::move(deferred.entries);
  deferred.entries.clear();
  // Consecutive entries for one set of channels go in as one piece.
  std::vector<LogEntry> run;
  LogChannels* target = nullptr;
  for (auto& [channels, entry] : entries) {
    // Entries for channels A, A, B, A go in as three pieces: two, one and one. On the first pass
    // run is empty, so the null target is not used.
    if (channels != target && !run.empty()) {
      target->enqueue(run);
      run.clear();
    }
    target = channels;
    run.push_back(std::move(entry));
  }
  if (!run.empty()) target->enqueue(run);
}

bool DeferLogPosts::collect(LogChannels& target, LogEntry&& entry) {
  if (deferred.depth == 0) return false;
  // Keeps only the address of target, which must therefore outlive the outermost scope.
  deferred.entries.emplace_back(&target, std::move(entry));
  return true;
}

}  // namespace parlo::log
