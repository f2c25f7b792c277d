#pragma once
// The news and version report: some time after the last server start (the
// news delay, 20 s unless configured) the server POSTs its identity, version,
// contact addresses and plug-ins to the configured report address; when the
// answer is a newer version text, the news plug-in ("xtras/news.plv", entry
// showNews) is shown the news document's address on the main thread.
//
// Threads: the timer ticks on the main thread; the report itself runs on a
// worker thread of its own, so a slow news service never blocks the main
// loop. arm/disarm from any thread; showNewsNow and loadNewsPlugin on the
// main thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/MainLoop.h"
#include "outside/MultipartForm.h"
#include "outside/OutsideClient.h"

namespace parlo::outside {

struct OutsideParts;

// True when `answer` is a newer version than `fileVersion`: greater in a
// byte-by-byte comparison, a text that begins with the whole of the other
// being the greater.
bool isNewerVersion(const std::string& answer, const std::string& fileVersion);

class NewsReport {
 public:
  explicit NewsReport(OutsideParts& m);
  ~NewsReport();  // waits for a report in progress (bounded by the client's time-outs)
  NewsReport(const NewsReport&) = delete;
  NewsReport& operator=(const NewsReport&) = delete;

  // timerNovinky off / on (on: one tick after the news delay).
  void disarm();
  void arm();

  // loadNewsPlugin: loads home/xtras/news.plv and its showNews, if present.
  void loadNewsPlugin();
  bool newsPluginPresent() const { return showNews_ != nullptr; }
  // showNewsNow: the console's news button.
  void showNewsNow();

 private:
  struct Report {
    std::string url;
    FormFields fields;
    std::string documentAddress;
    ClientTimeouts timeouts;
  };
  void tick();
  // sendNewsReport, on the worker thread.
  void sendNewsReport(const Report& report);
  void workerLoop();

  OutsideParts& m_;
  using ShowNews = void (*)(const char*);
  void* pluginHandle_ = nullptr;  // main thread, set once at start-up
  ShowNews showNews_ = nullptr;   // main thread, set once at start-up

  std::mutex timerMutex_;
  MainLoop::TimerId timer_ = 0;  // guarded by timerMutex_

  std::mutex workMutex_;
  std::condition_variable workReady_;
  std::deque<Report> work_;  // guarded by workMutex_
  bool stopping_ = false;    // guarded by workMutex_
  std::thread worker_;
};

}  // namespace parlo::outside
