#pragma once
// A console window on a real server core, in a home folder of its own, on
// the test's (Qt) thread, which is also the server's main thread.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QPixmap>
#include <QString>

#include "app/ConsoleBackend.h"
#include "app/ParloModule.h"
#include "console/ConsoleWindow.h"
#include "console/QtLoopDriver.h"
#include "support/TestServer.h"

namespace parlo::test {

class ConsoleHarness {
 public:
  // Writes `config` (and each of `files`) into a fresh home folder, creates
  // the module and the window and runs the window's creation.
  explicit ConsoleHarness(const std::string& config,
                          const std::vector<std::pair<std::string, std::string>>& files = {});
  ~ConsoleHarness();

  ParloModule& module() { return *module_; }
  console::ConsoleWindow& window() { return *window_; }
  uint16_t port() const;
  const TempFolder& home() const { return home_; }

  template <class T = QWidget>
  T* find(const char* name) {
    return window_->findChild<T*>(name);
  }
  // Serves Qt until the server commands handed over by the window are over.
  void settle();
  // The texts of a list's rows, in order; the log list first takes every
  // line logged so far.
  QStringList rows(const char* listName);

 private:
  TempFolder home_;
  std::unique_ptr<ParloModule> module_;
  std::unique_ptr<console::QtLoopDriver> driver_;
  std::unique_ptr<console::ConsoleBackend> backend_;
  std::unique_ptr<console::ConsoleWindow> window_;
};

// Serves Qt (and so the server's main loop) until pred holds or time is up.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
void pumpFor(std::chrono::milliseconds time);

// Runs fn on another thread while this thread keeps serving Qt and the
// server's main loop (a client's request waits for its log lines there).
template <class F>
auto pumping(F&& fn) {
  auto result = std::async(std::launch::async, std::forward<F>(fn));
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return result.get();
}

// Saves a picture as NAME.png in the tests' screenshot folder.
void saveScreenshot(const QPixmap& picture, const QString& name);
// A part of the whole screen (top-level windows such as menus included).
QPixmap grabScreen(const QRect& area);

// Runs `onBox` with the next application-modal box (the About box, the news
// message) once it is open, then closes the box.
void whenModalBoxOpens(std::function<void(QWidget*)> onBox);

}  // namespace parlo::test
