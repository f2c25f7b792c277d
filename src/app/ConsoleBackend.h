#pragma once
// What the console asks of the server: the life cycle of the socket and HTTP
// servers, their state, the administration server's state, the news and the
// text views. One place, so that parts the server does not have yet report
// "not available" and the window disables what depends on them.
#include <functional>
#include <string>
#include <vector>

#include "core/ServerCommands.h"

namespace parlo {
class ParloModule;
}

namespace parlo::console {

class ConsoleBackend {
 public:
  explicit ConsoleBackend(ParloModule& m) : m_(m) {}
  virtual ~ConsoleBackend() = default;

  ParloModule& module() { return m_; }

  // Hands a start, stop, restart or the quit to the server's life cycle;
  // `done` runs on the main loop (the window's thread) once it is over,
  // whether it ran or was dropped. Main loop thread.
  void run(ServerCommand command, std::function<void()> done = {});
  // Commands handed over and not yet over. Main loop thread.
  int commandsPending() const { return pending_; }

  // Socket server.
  virtual bool acceptingConnections() const;
  virtual bool socketEndpointsConfigured() const;

  // HTTP file server.
  virtual bool httpServerActive() const;
  virtual bool httpEndpointsConfigured() const;

  // Administration HTTP server (started with the module, never stopped).
  virtual bool adminServerActive() const;

  // The news plug-in's news (showNewsNow).
  virtual void showNewsNow();
  // The news plug-in "xtras/news.plv" was loaded.
  bool newsPluginPresent() const;

  std::string clientListText();
  std::vector<std::string> serverInfoLines();
  // The product web site, empty when none is set.
  std::string webSite() const;

 private:
  ParloModule& m_;
  int pending_ = 0;  // main loop thread
};

}  // namespace parlo::console
