#pragma once
// A real server for end-to-end tests: a ParloModule in a home folder of its
// own (a fresh temporary folder), run by a thread that acts as its main
// thread, listening on an ephemeral loopback port.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ParloModule.h"

namespace parlo::test {

// A fresh temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  // Copies `source` (with its permissions) to `name` under the folder.
  void copy(const std::string& source, const std::string& name) const;
  std::string read(const std::string& name) const;
  // The files logs/{prefix}{date}.log ("Server-", "Error-", "Protocol-") one
  // after another, oldest day first: a test that runs across midnight finds
  // all of its lines.
  std::string readLogs(const std::string& prefix) const;

 private:
  std::filesystem::path path_;
};

// A Parlo.config with one socket endpoint on 127.0.0.1 port 0, logging into
// logs/ as given, and `domains` as the content of the domains element.
std::string makeConfig(const std::string& domains, const std::string& socketAttributes = "",
                       const std::string& logging = "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"true\"",
                       const std::string& extraSections = "");

// `config` (as makeConfig writes it) with `trusted` (addresses or ranges) as
// the peers that send the PROXY header.
std::string trustingProxies(std::string config, const std::vector<std::string>& trusted);

// One domain "demo"/"demo" with the rooms lobby (public), games (maxUsers 2),
// backstage (password "secret", private); a second domain "other"/"pw" with a
// room lobby.
std::string standardDomains();

class TestServer {
 public:
  // Writes `config` as Parlo.config (and `policy` as policy.config when not
  // empty, and each of `files` as name -> content, e.g. admin.config) into a
  // fresh home folder, creates the module and starts the socket server on the
  // module's own main thread.
  // `copies`: name in the home -> a file to copy there (with its
  // permissions), e.g. a program or a plug-in the tests built.
  explicit TestServer(const std::string& config, const std::string& policy = "", ModuleOptions options = {},
                      const std::vector<std::pair<std::string, std::string>>& files = {},
                      const std::vector<std::pair<std::string, std::string>>& copies = {});
  ~TestServer();

  uint16_t port() const { return port_; }
  // The socket server's first bound port now (0 while it does not listen): a
  // restart the server makes by itself binds a new ephemeral port.
  uint16_t currentPort();
  const TempFolder& home() const { return home_; }
  ParloModule& module() { return *module_; }

  // Runs fn on the module's main thread and returns when it has run.
  void onMain(const std::function<void()>& fn);
  // Stops the socket server (on the main thread).
  void stopSocketServer();
  void startSocketServer();
  // The HTTP file server, likewise on the main thread; httpPort() is its
  // first bound port (0 when it does not listen).
  void startHttpServer();
  void stopHttpServer();
  uint16_t httpPort() const { return httpPort_; }

  // Today's log file of a channel ("Server-", "Protocol-", "Error-"), after
  // the outside-world work handed over so far and closing the files, so that
  // every line written is on disk.
  std::string logText(const std::string& prefix);

 private:
  TempFolder home_;
  std::unique_ptr<ParloModule> module_;
  std::thread mainThread_;
  uint16_t port_ = 0;
  uint16_t httpPort_ = 0;
};

// An http-server section on 127.0.0.1 port 0 serving the home's "www" folder.
std::string httpSection(const std::string& attributes = "maxDocLength=\"64\"", const std::string& inside = "");

}  // namespace parlo::test
