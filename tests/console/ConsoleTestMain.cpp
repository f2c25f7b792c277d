// The console tests run in one Qt application on a virtual display.
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QDeadlineTimer>
#include <QSystemTrayIcon>
#include <QThread>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  // The tray host starts beside the tests; give it time to take the tray.
  const char* tray = std::getenv("PARLO_TEST_TRAY");
  if (tray && std::strcmp(tray, "1") == 0) {
    QDeadlineTimer deadline(10000);
    while (!QSystemTrayIcon::isSystemTrayAvailable() && !deadline.hasExpired()) QThread::msleep(100);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
