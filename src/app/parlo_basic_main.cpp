// parlo-basic: the headless server. Runs in the foreground until Ctrl-C,
// SIGTERM or "parlo-basic q"; every server and log line is echoed to stdout.
#include <functional>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/SingleInstance.h"
#include "core/ParloModule.h"
#include "core/Platform.h"

namespace {

void usage() {
  std::cout << "usage: parlo-basic [--home DIR] [--io-threads N] [q]\n"
               "  --home DIR  the home folder (Parlo.config, policy.config, logs/, xtras/);\n"
               "              default $PARLO_HOME, else the folder of the executable\n"
               "  --io-threads N  threads serving the connections (default 1)\n"
               "  q           stop the running copy\n";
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
    } else {
      usage();
      return 2;
    }
  }
  if (home.empty()) home = std::getenv("PARLO_HOME") ? std::getenv("PARLO_HOME") : executableFolder();

  if (parlo::otherProgramRunning("parlo")) {
    std::cerr << "Info: the other edition of the server (parlo) is already running.\n";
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

  // Signals are taken by one thread of their own; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  options.homeFolder = home;
  parlo::ParloModule module(options);
  // The terminal is fed on the log writer's thread, one flush per batch of lines.
  module.log.setConsoleSink(
      [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      },
      [](std::function<void()> showLines) {
        showLines();
        std::fflush(stdout);
      });
  instance.listen([&](const std::string& command) {
    if (command == "quit") module.loop.post([&] { module.loop.quit(); });
    if (command == "show") module.loop.post([&] { module.logServer("Show: another start was refused"); });
  });
  std::thread signalThread([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    module.loop.post([&] { module.loop.quit(); });
  });

  module.startSocketServer();
  if (!module.socketServerActive()) std::cerr << "The socket server did not start; see the error log.\n";
  for (auto port : module.socketPorts()) std::cout << "Listening on port " << port << std::endl;
  module.startHttpServer();
  for (auto port : module.httpPorts()) std::cout << "HTTP on port " << port << std::endl;
  module.loop.run();
  module.stopSocketServer();
  module.stopHttpServer();
  // Let the signal thread finish when the quit came from elsewhere.
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  return 0;
}
