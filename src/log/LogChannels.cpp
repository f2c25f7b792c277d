#include "log/LogChannels.h"

#include <syslog.h>

#include "core/FramedList.h"

namespace parlo::log {

LogChannels::LogChannels(MainLoop& loop, const Clock& clock)
    : loop_(loop),
      clock_(clock),
      serverLog_(std::make_unique<LogFile>(loop)),
      protocolLog_(std::make_unique<LogFile>(loop)),
      errorLog_(std::make_unique<LogFile>(loop)) {
  serverLog_->idleLimit = protocolLog_->idleLimit = errorLog_->idleLimit = 30;
}

LogChannels::~LogChannels() { closeAll(); }

std::string LogChannels::logPath() const {
  std::lock_guard lock(pathMutex_);
  return logPath_;
}

void LogChannels::setLogPath(std::string path) {
  std::lock_guard lock(pathMutex_);
  logPath_ = std::move(path);
}

void LogChannels::setConsoleSink(std::function<void(const std::string&)> sink) { consoleSink_ = std::move(sink); }

void LogChannels::post(void (LogChannels::*writer)(const std::string&), const std::string& text) {
  linesQueued_.fetch_add(1, std::memory_order_relaxed);
  try {
    loop_.postAndWait([&] { (this->*writer)(text); });
  } catch (...) {
  }
  linesQueued_.fetch_sub(1, std::memory_order_relaxed);
}

void LogChannels::logServer(const std::string& text) {
  if (switches.isLogging.load(std::memory_order_relaxed)) post(&LogChannels::writeServerLog, text);
}

void LogChannels::logProtocol(const std::string& text) {
  if (switches.isLoggingMsg.load(std::memory_order_relaxed)) post(&LogChannels::writeProtocolLog, text);
}

void LogChannels::logError(const std::string& text) {
  if (switches.isLoggingError.load(std::memory_order_relaxed)) post(&LogChannels::writeErrorLog, text);
}

void LogChannels::writeEventLog(const std::string& text) {
  openlog("Parlotron - Parlo", LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s", text.c_str());
  closelog();
}

void LogChannels::writeStamped(LogFile& file, const char* prefix, const std::string& text, TDateTime now) {
  file.fileName = logPath() + prefix + formatDate(now) + ".log";
  file.writeLine(formatDate(now) + " " + formatTime(now) + "\t" + text);
}

void LogChannels::toConsole(const std::string& text, TDateTime now) {
  if (switches.showLog && consoleSink_) consoleSink_(formatTime(now) + "   " + text);
}

void LogChannels::writeServerLog(const std::string& text) {
  if (!switches.isLogging) return;
  try {
    TDateTime now = clock_.nowDateTime();
    writeStamped(*serverLog_, "Server-", text, now);
    toConsole(text, now);
  } catch (const std::exception& e) {
    serverLog_->closeLog();
    logError(std::string("Save msg: ") + e.what());
  }
}

void LogChannels::writeProtocolLog(const std::string& text) {
  if (!switches.isLoggingMsg) return;
  try {
    std::string clean = stripControlChars(text);
    TDateTime now = clock_.nowDateTime();
    writeStamped(*protocolLog_, "Protocol-", clean, now);
    toConsole(clean, now);
  } catch (const std::exception& e) {
    protocolLog_->closeLog();
    logError(std::string("Save msg: ") + e.what());
  }
}

void LogChannels::writeErrorLog(const std::string& text) {
  if (!switches.isLoggingError) return;
  try {
    writeStamped(*errorLog_, "Error-", text, clock_.nowDateTime());
  } catch (...) {
    errorLog_->closeLog();
  }
}

void LogChannels::closeAll() {
  serverLog_->closeLog();
  protocolLog_->closeLog();
  errorLog_->closeLog();
}

std::string stripControlChars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\0' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

std::string maskPasswords(const std::string& message) {
  static constexpr std::string_view kSuffix = "password";
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    size_t eq = message.find('=', i);
    if (eq == std::string::npos) break;
    // The attribute name ends right before '=' (blanks allowed around it).
    size_t nameEnd = eq;
    while (nameEnd > i && (message[nameEnd - 1] == ' ' || message[nameEnd - 1] == '\t')) --nameEnd;
    size_t valueStart = eq + 1;
    while (valueStart < message.size() && (message[valueStart] == ' ' || message[valueStart] == '\t')) ++valueStart;
    bool isPassword = nameEnd >= kSuffix.size() &&
                      equalsIgnoreAsciiCase(std::string_view(message).substr(nameEnd - kSuffix.size(), kSuffix.size()),
                                            kSuffix);
    if (!isPassword || valueStart >= message.size() || (message[valueStart] != '"' && message[valueStart] != '\'')) {
      out.append(message, i, eq + 1 - i);
      i = eq + 1;
      continue;
    }
    char quote = message[valueStart];
    size_t valueEnd = message.find(quote, valueStart + 1);
    if (valueEnd == std::string::npos) valueEnd = message.size();
    out.append(message, i, valueStart + 1 - i);
    out += "***";
    if (valueEnd < message.size()) out += quote;
    i = valueEnd + 1;
  }
  if (i < message.size()) out.append(message, i, std::string::npos);
  return out;
}

}  // namespace parlo::log
