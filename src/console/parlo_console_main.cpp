// parlo-console: the server with its operator console, a window that lives in
// the system tray. One copy per user, shared with parlo-basic; a second start
// brings the running window to the front, "parlo-console q" closes it.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QMessageBox>

#include "app/SingleInstance.h"
#include "console/ConsoleBackend.h"
#include "console/ConsoleWindow.h"
#include "console/ControlCommands.h"
#include "console/QtLoopDriver.h"
#include "core/ParloModule.h"
#include "core/Platform.h"

namespace {

void usage() {
  std::cout << "usage: parlo-console [--home DIR] [--io-threads N] [q]\n"
               "  --home DIR  the home folder (Parlo.config, policy.config, logs/, xtras/);\n"
               "              default $PARLO_HOME, else the folder of the executable\n"
               "  --io-threads N  threads serving the connections (default 1)\n"
               "  q           close the running copy\n";
}

std::filesystem::path executableFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path home;
  bool quitRunning = false;
  parlo::ModuleOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (a == "--io-threads" && i + 1 < argc) {
      options.ioThreads = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "q") {
      quitRunning = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("-", 0) == 0 && a != "-platform") {
      usage();
      return 2;
    }
  }
  if (home.empty()) home = std::getenv("PARLO_HOME") ? std::getenv("PARLO_HOME") : executableFolder();

  if (parlo::otherProgramRunning("parlo")) {
    std::cerr << "Info: the other edition of the server (parlo) is already running.\n";
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, "Info", "The other edition of the server (parlo) is already running.");
    return 1;
  }
  parlo::app::SingleInstance instance;
  if (quitRunning) {
    instance.sendToRunning("quit");
    return 0;
  }
  if (!instance.acquire()) {
    instance.sendToRunning("show");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  app.setApplicationName("parlo-console");
  // The window hides into the tray; only Exit ends the program.
  app.setQuitOnLastWindowClosed(false);

  options.homeFolder = home;
  parlo::ParloModule module(options);
  int status = 0;
  {
    parlo::console::QtLoopDriver driver(module.loop);
    parlo::console::ConsoleBackend backend(module);
    parlo::console::ConsoleWindow window(backend);
    QObject::connect(&window, &parlo::console::ConsoleWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    listenForControlCommands(instance, window);
    window.formCreate();
    // For a start from a terminal, as parlo-basic does.
    for (auto port : module.socketPorts()) std::cout << "Listening on port " << port << std::endl;
    status = app.exec();
    instance.stopListening();
  }
  return status;
}
