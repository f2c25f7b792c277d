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
#include "app/SingleInstance.h"
#include "console/ConsoleWindow.h"
#include "console/ControlCommands.h"
#include "console/QtLoopDriver.h"
#include "core/Platform.h"

namespace {

void usage() {
  std::cout << "usage: parlo-console [--home DIR] [--io-threads N] [q]\n"
               "  --home DIR  the home folder (Parlo.config, policy.config, logs/, xtras/);\n"
               "              default $PARLO_HOME, else the folder of the executable\n"
               "  --io-threads N  threads serving the connections (default 1)\n"
               "  q           close the running copy\n";
}

}  // namespace

// Options are read first, then the home folder is claimed, and the server with its window starts
// last. Help returns 0, an unknown option 2, and a running other edition 1.
int main(int argc, char** argv) {
  parlo::tuneMemoryAllocator();
  std::filesystem::path home;
  bool quitRunning = false;
  parlo::ModuleOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (a == "--io-threads" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so "abc", 0 and negative counts all become 1.
      options.ioThreads = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "q") {
      quitRunning = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a.rfind("-", 0) == 0 && a != "-platform") {
      // "--home" or "--io-threads" as the last word also ends here, having no value. Words without
      // a dash are ignored, which lets the value after -platform pass; QApplication reads that
      // pair from argv.
      usage();
      return 2;
    }
  }
  home = parlo::app::resolveHome(home);
  // With an error code is_directory returns false instead of throwing, so a path that cannot be
  // examined gets the same message.
  std::error_code ec;
  if (!std::filesystem::is_directory(home, ec))
    return parlo::app::failWith("parlo-console", "the home folder " + home.string() + " does not exist");

  if (parlo::otherProgramRunning("parlo")) {
    std::cerr << "Info: the other edition of the server (parlo) is already running.\n";
    // A message box needs a QApplication. This branch returns, so it never coexists with the one
    // created below.
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, "Info", "The other edition of the server (parlo) is already running.");
    return 1;
  }
  parlo::app::SingleInstance instance(home);
  // Comes before acquire(), so a "q" start does not first try to become the running copy.
  if (quitRunning) return parlo::app::quitRunningCopy(instance, home, "parlo-console");
  if (!instance.acquire()) {
    instance.sendToRunning("show");
    return parlo::app::failWith("parlo-console", "a copy is already running for the home folder " + home.string() +
                                                     parlo::app::pidText(instance));
  }
  // Writing to a socket whose peer has closed would otherwise end the process; ignored, the write
  // fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  app.setApplicationName("parlo-console");
  // The window hides into the tray; only Exit ends the program.
  app.setQuitOnLastWindowClosed(false);

  options.homeFolder = home;
  parlo::ParloModule module(options);
  int status = 0;
  {
    // Locals go in reverse order: window, backend, then driver, whose destructor still uses
    // module.loop. The module is declared outside the block and so outlives all three.
    parlo::console::QtLoopDriver driver(module.loop);
    parlo::console::ConsoleBackend backend(module);
    parlo::console::ConsoleWindow window(backend);
    // Queued, because a quit() called before exec() has no effect; the posted call waits for the
    // event loop.
    QObject::connect(&window, &parlo::console::ConsoleWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    listenForControlCommands(instance, window);
    // For a start from a terminal, as parlo-basic does.
    QObject::connect(&window, &parlo::console::ConsoleWindow::serversUp, [&module] {
      for (auto port : module.socketPorts()) std::cout << "Listening on port " << port << std::endl;
    });
    // Runs after the connections above, so a signal emitted during creation still has its
    // receiver.
    window.formCreate();
    status = app.exec();
    // The listener's callback holds a reference to the window, which is destroyed at the end of
    // this block.
    instance.stopListening();
  }
  return status;
}
