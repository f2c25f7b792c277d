/*
 * Runs a console window on a live server module inside the test process. The constructor fills the
 * home folder before it builds the module, then adds loop driver, backend and window, each using
 * an earlier one, and the destructor takes them down in reverse. Waiting is done through
 * pumpUntil, which keeps turning Qt's event loop on the calling thread until a condition holds.
 */
#include "ConsoleFixture.h"

#include <filesystem>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QScreen>
#include <QTimer>

namespace parlo::test {

ConsoleHarness::ConsoleHarness(const std::string& config,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  home_.write("Parlo.config", config);
  for (auto& [name, content] : files) home_.write(name, content);
  std::filesystem::create_directories(home_.path() / "logs");
  ModuleOptions options;
  options.homeFolder = home_.path();
  options.stopPause = std::chrono::milliseconds(50);
  module_ = std::make_unique<ParloModule>(options);
  driver_ = std::make_unique<console::QtLoopDriver>(module_->loop);
  backend_ = std::make_unique<console::ConsoleBackend>(*module_);
  window_ = std::make_unique<console::ConsoleWindow>(*backend_);
  window_->formCreate();
  settle();
}

void ConsoleHarness::settle() {
  // The outcome is dropped: after 60 seconds settle() returns even with commands pending, so
  // callers check the state themselves.
  pumpUntil([&] { return backend_->commandsPending() == 0; }, std::chrono::seconds(60));
  QCoreApplication::processEvents();
}

ConsoleHarness::~ConsoleHarness() {
  // The window refers to the backend, the backend to the module and the driver to the module's
  // loop, so each goes before what it uses.
  window_.reset();
  backend_.reset();
  driver_.reset();
  module_.reset();
  QCoreApplication::processEvents();
}

uint16_t ConsoleHarness::port() const {
  auto ports = module_->socketPorts();
  return ports.empty() ? 0 : ports.front();
}

QStringList ConsoleHarness::rows(const char* listName) {
  // Lines reach the log list from the log writer through the event loop.
  module().log.drain();
  QCoreApplication::sendPostedEvents();
  QStringList out;
  auto* list = find<QListWidget>(listName);
  for (int i = 0; list && i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void pumpFor(std::chrono::milliseconds time) {
  pumpUntil([] { return false; }, time);
}

void saveScreenshot(const QPixmap& picture, const QString& name) {
  QDir().mkpath(PARLO_SCREENSHOT_DIR);
  picture.save(QString(PARLO_SCREENSHOT_DIR) + "/" + name + ".png");
}

QPixmap grabScreen(const QRect& area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

void whenModalBoxOpens(std::function<void(QWidget*)> onBox) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, onBox] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible()) return;
    // Stopped before onBox runs, so events served in there cannot fire it again.
    timer->stop();
    timer->deleteLater();
    onBox(box);
    if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->accept();
  });
  timer->start(20);
}

}  // namespace parlo::test
