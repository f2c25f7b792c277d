// parlo-console: the server with its operator console, a window that lives in
// the system tray. One copy per home folder, shared with parlo-basic; a second
// start brings the running window to the front, "parlo-console q" closes it.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QMessageBox>

#include "app/ConsoleBackend.h"
#include "app/CopyControl.h"
#include "app/ParloModule.h"
#include "app/ProgramOptions.h"
#include "app/SingleInstance.h"
#include "console/ConsoleWindow.h"
#include "console/ControlCommands.h"
#include "console/QtLoopDriver.h"
#include "core/DescriptorTable.h"
#include "core/Platform.h"

int main(int argc, char** argv) {
  // Both calls come before anything here that could start a thread, because the descriptor table
  // grows without a stall only while the process has a single one.
  parlo::tuneMemoryAllocator();
  parlo::reserveDescriptorTable();
  parlo::app::ProgramOptions args;
  std::string error;
  if (!parlo::app::parseProgramOptions(argc, argv, args, error, parlo::app::Program::Console)) {
    std::cerr << "parlo-console: " << error << "\n" << parlo::app::programUsage(parlo::app::Program::Console);
    return 2;
  }
  parlo::app::applyProgramEnvironment(args, [](const char* name) { return std::getenv(name); });
  // Help and version are answered before the home folder is looked at, so they work even where
  // none exists.
  if (args.showHelp) {
    std::cout << parlo::app::programUsage(parlo::app::Program::Console);
    return 0;
  }
  if (args.showVersion) {
    std::cout << parlo::app::programVersion(parlo::app::Program::Console);
    return 0;
  }
  std::filesystem::path home = parlo::app::resolveHome(args.home);
  std::error_code ec;
  // The overload with an error code returns false instead of throwing, so a path that cannot be
  // examined is reported like a missing one.
  if (!std::filesystem::is_directory(home, ec))
    return parlo::app::failWith("parlo-console", "the home folder " + home.string() + " does not exist");

  if (parlo::otherProgramRunning("parlo")) {
    std::cerr << "Info: the other edition of the server (parlo) is already running.\n";
    // A message box needs an application object. This branch returns, so the QApplication created
    // further down is never a second one.
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, "Info", "The other edition of the server (parlo) is already running.");
    return 1;
  }
  parlo::app::SingleInstance instance(home);
  // Handled before acquire(), so that a quit request does not first claim the home folder for
  // itself.
  if (args.quitRunning) return parlo::app::quitRunningCopy(instance, home, "parlo-console");
  if (!instance.acquire()) {
    instance.sendToRunning("show");
    return parlo::app::failWith("parlo-console", "a copy is already running for the home folder " + home.string() +
                                                     parlo::app::pidText(instance));
  }
  // Without this, writing to a socket whose peer has gone could kill the process; now the write
  // fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  app.setApplicationName("parlo-console");
  // The window hides into the tray; only Exit ends the program.
  app.setQuitOnLastWindowClosed(false);

  parlo::ModuleOptions options;
  options.homeFolder = home;
  options.ioThreads = args.ioThreads;
  options.cluster = args.cluster;
  options.ports = args.ports;
  // Declared outside the block below so that it outlives the window, backend and driver, which
  // refer to it directly or through one another and are destroyed in that order.
  parlo::ParloModule module(options);
  int status = 0;
  {
    parlo::console::QtLoopDriver driver(module.loop);
    parlo::console::ConsoleBackend backend(module);
    parlo::console::ConsoleWindow window(backend);
    // Queued, so the quit is handled by the event loop after the code that emitted the signal has
    // returned.
    QObject::connect(&window, &parlo::console::ConsoleWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    listenForControlCommands(instance, window);
    // For a start from a terminal, as parlo-basic does.
    QObject::connect(&window, &parlo::console::ConsoleWindow::serversUp, [&module] {
      for (auto port : module.socketPorts()) std::cout << "Listening on port " << port << std::endl;
    });
    // Called after the connections are made, so a signal emitted during this call still finds its
    // receivers.
    window.formCreate();
    status = app.exec();
    // Ends the listening while the window that the commands act on still exists.
    instance.stopListening();
  }
  return status;
}
