#pragma once
// What the console asks of the server: the life cycle of the socket and HTTP
// servers, their state, the administration server's state, the news and the
// text views. One place, so that parts the server does not have yet report
// "not available" and the window disables what depends on them.
#include <string>
#include <vector>

namespace parlo {
class ParloModule;
}

namespace parlo::console {

class ConsoleBackend {
 public:
  explicit ConsoleBackend(ParloModule& m) : m_(m) {}
  virtual ~ConsoleBackend() = default;

  ParloModule& module() { return m_; }

  // Socket server.
  virtual void startSocketServer();
  virtual void stopSocketServer();
  virtual bool acceptingConnections() const;
  virtual bool socketEndpointsConfigured() const;

  // HTTP file server.
  virtual void startHttpServer();
  virtual void stopHttpServer();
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
};

}  // namespace parlo::console
