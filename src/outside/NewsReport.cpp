#include "outside/NewsReport.h"

#include <dlfcn.h>

#include <filesystem>

#include "core/Platform.h"
#include "outside/OutsideClient.h"
#include "outside/OutsideParts.h"

namespace parlo::outside {

bool isNewerVersion(const std::string& answer, const std::string& fileVersion) {
  // std::string compares as unsigned bytes, a prefix being the smaller.
  return answer.compare(fileVersion) > 0;
}

NewsReport::NewsReport(OutsideParts& m) : m_(m), worker_([this] { workerLoop(); }) {}

NewsReport::~NewsReport() {
  disarm();
  {
    std::lock_guard lock(workMutex_);
    stopping_ = true;
    work_.clear();
  }
  workReady_.notify_all();
  worker_.join();
  // The news plug-in stays loaded for the life of the process: a show
  // posted to the main loop may still be on its way.
}

void NewsReport::disarm() {
  std::lock_guard lock(timerMutex_);
  if (timer_) m_.loop.stopTimer(timer_);
  timer_ = 0;
}

void NewsReport::arm() {
  std::lock_guard lock(timerMutex_);
  if (timer_) m_.loop.stopTimer(timer_);
  timer_ = m_.loop.startTimer(m_.outside.newsSettings.get().delay, [this] { tick(); });
}

void NewsReport::tick() {
  disarm();
  NewsConfig news = m_.outside.newsSettings.get();
  // Nothing is sent without a report address: there is no built-in service.
  if (!news.newsActive || news.reportAddress.empty()) return;
  Report report;
  report.url = news.reportAddress;
  report.documentAddress = news.documentAddress;
  report.timeouts = timeoutsOf(m_.outside.settings);
  std::string socketFiles, httpFiles;
  // The plug-in lists belong to the servers' configuration loads, which run
  // on the main loop as this tick does.
  m_.loop.assertInLoopThread();
  for (auto& x : m_.registries.socketXtras) socketFiles += x->file + "#";
  for (auto& x : m_.registries.httpXtras) httpFiles += x->file + "#";
  std::string addresses = localAddressText();
  report.fields = {{"password", news.password},       {"productId", "1"},
                   {"serverId", m_.identity.serverId},         {"productName", m_.identity.productName},
                   {"fileVersion", m_.identity.fileVersion},   {"email", news.newsEmails},
                   {"xtras-pas", socketFiles},        {"xtras-pah", httpFiles},
                   {"ParloIP", addresses}};
  {
    std::lock_guard lock(workMutex_);
    if (stopping_) return;
    work_.push_back(std::move(report));
  }
  workReady_.notify_one();
}

void NewsReport::workerLoop() {
  for (;;) {
    Report report;
    {
      std::unique_lock lock(workMutex_);
      workReady_.wait(lock, [&] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      report = std::move(work_.front());
      work_.pop_front();
    }
    sendNewsReport(report);
  }
}

void NewsReport::sendNewsReport(const Report& report) {
  // Failures are swallowed: nothing logged, nothing retried.
  try {
    PostResult r = m_.outside.client.postForm(report.url, report.fields, report.timeouts);
    if (!r.ok || !isNewerVersion(r.body, m_.identity.fileVersion)) return;
    std::string address = report.documentAddress;
    ShowNews show = showNews_;
    if (!show) return;
    m_.loop.post([show, address] {
      try {
        show(address.c_str());
      } catch (...) {
      }
    });
  } catch (...) {
  }
}

void NewsReport::loadNewsPlugin() {
  std::string path = m_.identity.homePath("xtras/news.plv");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return;
  auto entry = reinterpret_cast<ShowNews>(dlsym(handle, "showNews"));
  if (!entry) {
    dlclose(handle);
    return;
  }
  pluginHandle_ = handle;
  showNews_ = entry;
}

void NewsReport::showNewsNow() {
  disarm();
  m_.outside.newsSettings.setActive(false);
  if (showNews_) showNews_(m_.outside.newsSettings.get().documentAddress.c_str());
}

}  // namespace parlo::outside
