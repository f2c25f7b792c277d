// parlo-basic: the headless server. Runs in the foreground until Ctrl-C,
// SIGTERM or "parlo-basic q"; server and protocol lines are echoed to stdout,
// error lines to stderr. A start whose socket server cannot listen ends at
// once with status 1 and the reason on stderr (unless --keep-running).
// SIGHUP reloads what can change without dropping anyone, SIGUSR1 reopens the
// log files. Under systemd (Type=notify) it says when it is ready, reloading
// and stopping, and feeds the watchdog from the main loop.
// --check reads the home's files, reports and ends (HomeCheck.h).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "admin/AdminHttpServer.h"
#include "app/CopyControl.h"
#include "app/HomeCheck.h"
#include "app/ParloModule.h"
#include "app/ProgramOptions.h"
#include "app/ServiceManager.h"
#include "app/SingleInstance.h"
#include "core/DescriptorTable.h"
#include "core/DateTime.h"
#include "core/Platform.h"

namespace {

namespace fs = std::filesystem;

int fail(const std::string& text) { return parlo::app::failWith("parlo-basic", text); }

// Why the socket server did not come up, for the line on stderr.
std::string whyNotStarted(parlo::ParloModule& module, int errorLines) {
  std::string file = module.identity.configFile.empty() ? module.identity.homePath("Parlo.config") : module.identity.configFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) return "the socket server did not start: " + file + " does not exist";
  if (errorLines > 0) return "the socket server did not start; the error above says why";
  return "the socket server did not start: no socket-server connection is configured in " + file;
}

// The findings on the home's files ("Config: …", "Admin config: …") are no
// reason for a failed start: the load's own errors are.
bool isFileFinding(const std::string& line) { return line.starts_with("Config: ") || line.starts_with("Admin config: "); }

}  // namespace

int main(int argc, char** argv) {
  parlo::tuneMemoryAllocator();
  parlo::reserveDescriptorTable();
  parlo::app::ProgramOptions args;
  std::string error;
  if (!parlo::app::parseProgramOptions(argc, argv, args, error)) {
    std::cerr << "parlo-basic: " << error << "\n" << parlo::app::programUsage();
    return 2;
  }
  parlo::app::applyProgramEnvironment(args, [](const char* name) { return std::getenv(name); });
  if (args.showHelp) {
    std::cout << parlo::app::programUsage();
    return 0;
  }
  if (args.showVersion) {
    std::cout << parlo::app::programVersion(parlo::app::Program::Basic);
    return 0;
  }
  fs::path home = parlo::app::resolveHome(args.home);
  std::error_code ec;
  if (!fs::is_directory(home, ec)) return fail("the home folder " + home.string() + " does not exist");
  // A check may run beside a running copy: it takes no lock and binds nothing.
  if (args.checkOnly) return parlo::app::checkHome(home, std::cout);

  if (parlo::otherProgramRunning("parlo")) return fail("the other edition of the server (parlo) is already running");
  parlo::app::SingleInstance instance(home);
  if (args.quitRunning) return parlo::app::quitRunningCopy(instance, home, "parlo-basic");
  if (!instance.acquire()) {
    instance.sendToRunning("show");
    return fail("a copy is already running for the home folder " + home.string() + parlo::app::pidText(instance));
  }

  // Signals are taken by one thread of their own; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::atomic<int> errorLines{0};  // error lines but findings written so far (writer thread); outlives the module
  const parlo::app::ServiceManager serviceManager;
  parlo::ModuleOptions options;
  options.homeFolder = home;
  options.ioThreads = args.ioThreads;
  options.cluster = args.cluster;
  options.ports = args.ports;
  // A main loop that stops serving stops feeding the watchdog: the service
  // manager then restarts the program.
  if (auto interval = serviceManager.watchdogInterval()) {
    auto half = std::chrono::duration_cast<std::chrono::milliseconds>(*interval / 2);
    options.heartbeat = std::clamp(half, std::chrono::milliseconds(1), options.heartbeat);
    options.onHeartbeat = [&serviceManager] { serviceManager.feedWatchdog(); };
  }
  parlo::ParloModule module(options);
  // The terminal is fed on the log writer's thread, one lock of the stream
  // and one flush per batch of lines.
  module.log.setConsoleSink(
      [](const std::string& line) {
        fwrite_unlocked(line.data(), 1, line.size(), stdout);
        putc_unlocked('\n', stdout);
      },
      [](std::function<void()> showLines) {
        flockfile(stdout);
        try {
          showLines();
        } catch (...) {
        }
        funlockfile(stdout);
        std::fflush(stdout);
      });
  const parlo::Clock& clock = module.clock;  // outlives the log channels
  module.log.setErrorSink([&errorLines, &clock](const std::string& line) {
    if (!isFileFinding(line)) ++errorLines;
    std::string text = parlo::formatTime(clock.nowDateTime()) + "   Error: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });

  // Commands of later starts are taken from now on; they run once the loop does.
  instance.listen([&](const std::string& command) {
    if (command == "quit") {
      serviceManager.stopping();
      module.submit(parlo::ServerCommand::Quit);
    }
    if (command == "show") module.loop.post([&] { module.log.logServer("Show: another start was refused"); });
  });
  std::thread signalThread([&] {
    for (;;) {
      int sig = 0;
      sigwait(&signals, &sig);
      if (sig == SIGHUP) {
        serviceManager.reloading();
        module.submit(parlo::ServerCommand::Reload, [&](bool ran) {
          if (ran) serviceManager.ready("reloaded");
        });
        continue;
      }
      if (sig == SIGUSR1) {
        module.loop.post([&] {
          module.log.closeAll();
          module.log.logServer("Log files reopened");
        });
        continue;
      }
      serviceManager.stopping();
      module.submit(parlo::ServerCommand::Quit);
      return;
    }
  });

  int status = 0;
  module.submit(parlo::ServerCommand::StartSocket, [&](bool ran) {
    if (!ran) return;
    module.log.drain();  // what the start said comes before the lines below
    if (!module.socketServerActive()) {
      std::cerr << "parlo-basic: " << whyNotStarted(module, errorLines) << std::endl;
      if (!args.keepRunning) {
        status = 1;
        module.submit(parlo::ServerCommand::Quit);
        return;
      }
    }
    for (auto port : module.socketPorts()) std::cout << "Listening on port " << port << std::endl;
  });
  module.submit(parlo::ServerCommand::StartHttp, [&](bool ran) {
    if (!ran) return;
    module.log.drain();
    for (auto port : module.httpPorts()) std::cout << "HTTP on port " << port << std::endl;
    for (auto port : module.adminServer().boundPorts()) std::cout << "Admin on port " << port << std::endl;
    if (!module.quitting()) serviceManager.ready(module.socketServerActive() ? "serving" : "the socket server did not start");
  });
  // Serves until a quit (a signal, "q", a failed start) has run to its end.
  while (!module.ended()) module.loop.run();
  instance.stopListening();
  // Let the signal thread finish when the quit came from elsewhere.
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  return status;
}
