/*
 * Sets up a home folder for a test, writes the configuration text into it and runs a ParloModule
 * there on a thread that plays the module's main thread. The constructor blocks until the start
 * command has been answered, so the port is known before a test connects. Afterwards commands and
 * posted functions carry work over to that thread, and the destructor sends Quit and joins it. The
 * generated sections ask for port 0, so the real ports must be read back from the module after a
 * start.
 */
#include "support/TestServer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/DateTime.h"
#include <random>
#include <sstream>

namespace parlo::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::random_device rd;
  path_ = fs::temp_directory_path() / ("parlo-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With ec a failed removal is reported there instead of thrown, since an exception leaving a
  // destructor would end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& content) const {
  // An ofstream creates no folders, so a name such as "logs/a.log" needs its parent made first.
  fs::create_directories((path_ / name).parent_path());
  std::ofstream(path_ / name, std::ios::binary) << content;
}

void TempFolder::copy(const std::string& source, const std::string& name) const {
  fs::create_directories((path_ / name).parent_path());
  fs::copy_file(source, path_ / name, fs::copy_options::overwrite_existing);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string TempFolder::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TempFolder::readLogs(const std::string& prefix) const {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec a missing logs folder gives an empty iteration, and the result is then "".
  for (const auto& entry : std::filesystem::directory_iterator(path_ / "logs", ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".log")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // yyyy-mm-dd: in the order of the days
  std::string text;
  for (const std::string& name : names) text += read("logs/" + name);
  return text;
}

std::string makeConfig(const std::string& domains, const std::string& socketAttributes, const std::string& logging,
                       const std::string& extraSections) {
  // Defaults for what socketAttributes does not set itself.
  std::string attributes = socketAttributes;
  for (const char* d : {"id=\"test-server\"", "loginTimeOut=\"60\"", "userIdleTime=\"600\"", "maxMsgLength=\"64\""}) {
    // The name keeps its equals sign: maxMsgLength="64" is looked up as maxMsgLength=, so a caller
    // who passes maxMsgLength="8" keeps 8 and gets just the other defaults appended.
    std::string name = std::string(d).substr(0, std::string(d).find('=') + 1);
    if (socketAttributes.find(name) == std::string::npos) attributes += std::string(" ") + d;
  }
  return "<configServer>\n  <logging " + logging + "/>\n  <news active=\"false\"/>\n" + extraSections +
         "  <socket-server " + attributes +
         ">\n    <connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections>\n    <domains>\n" + domains +
         "    </domains>\n  </socket-server>\n</configServer>\n";
}

std::string trustingProxies(std::string config, const std::vector<std::string>& trusted) {
  std::string list = "<proxy-protocol>";
  for (auto& t : trusted) list += "<trusted-proxy>" + t + "</trusted-proxy>";
  list += "</proxy-protocol>\n";
  // Must match the text makeConfig writes, indentation included; without a match find returns npos
  // and insert throws std::out_of_range.
  const std::string before = "    <domains>";
  config.insert(config.find(before), "    " + list);
  return config;
}

std::string standardDomains() {
  return R"(      <domain name="demo" password="demo" maxUsers="0" maxRooms="10" maxRoomsPerUser="3" maxVariables="5" maxVariablesPerUser="2">
        <room name="lobby" password="" category="general" content="Chat &amp; more" language="en">
          <variable name="topic">Welcome</variable>
        </room>
        <room name="games" password="" maxUsers="2" category="games"/>
        <room name="backstage" password="secret" isPrivate="true"/>
      </domain>
      <domain name="other" password="pw">
        <room name="lobby" password=""/>
      </domain>
)";
}

TestServer::TestServer(const std::string& config, const std::string& policy, ModuleOptions options,
                       const std::vector<std::pair<std::string, std::string>>& files,
                       const std::vector<std::pair<std::string, std::string>>& copies) {
  home_.write("Parlo.config", config);
  if (!policy.empty()) home_.write("policy.config", policy);
  for (auto& [name, content] : files) home_.write(name, content);
  for (auto& [name, source] : copies) home_.copy(source, name);
  fs::create_directories(home_.path() / "logs");
  options.homeFolder = home_.path();
  // PARLO_TEST_IO_THREADS runs every test server with that many I/O threads
  // (the suite runs once more with two under ThreadSanitizer).
  if (const char* threads = std::getenv("PARLO_TEST_IO_THREADS"); threads && options.ioThreads == 1)
    options.ioThreads = std::max<size_t>(1, std::strtoul(threads, nullptr, 10));
  if (options.stopPause == std::chrono::milliseconds(1000)) options.stopPause = std::chrono::milliseconds(50);
  std::promise<void> ready;
  // The module is created, run and destroyed on this one thread. Capturing ready by reference
  // works because the constructor stays in wait until the promise is set.
  mainThread_ = std::thread([&, options] {
    module_ = std::make_unique<ParloModule>(options);
    module_->submit(ServerCommand::StartSocket, [&](bool) {
      auto ports = module_->socketPorts();
      // No bound port is recorded as 0 and the promise is still set, so a start that bound nothing
      // does not leave the constructor waiting.
      port_ = ports.empty() ? 0 : ports.front();
      ready.set_value();
    });
    while (!module_->ended()) module_->loop.run();
    module_.reset();
  });
  // Also orders the threads: module_ and port_ are written before set_value and read after this
  // wait.
  ready.get_future().wait();
}

TestServer::~TestServer() {
  // Quit has to come before the join, as the thread leaves its loop once the module has ended. The
  // home folder is removed after that, when the members are destroyed.
  module_->submit(ServerCommand::Quit);
  mainThread_.join();
}

void TestServer::onMain(const std::function<void()>& fn) { module_->loop.postAndWait(fn); }

void TestServer::stopSocketServer() { module_->runAndWait(ServerCommand::StopSocket); }

void TestServer::startSocketServer() {
  module_->runAndWait(ServerCommand::StartSocket);
  // Port 0 in the configuration means a restart may bind another port, so the stored one is
  // refreshed.
  port_ = currentPort();
}

uint16_t TestServer::currentPort() {
  // The ports change on the main thread.
  std::vector<uint16_t> ports;
  onMain([&] { ports = module_->socketPorts(); });
  return ports.empty() ? 0 : ports.front();
}

void TestServer::startHttpServer() {
  module_->runAndWait(ServerCommand::StartHttp);
  auto ports = module_->httpPorts();
  httpPort_ = ports.empty() ? 0 : ports.front();
}

void TestServer::stopHttpServer() { module_->runAndWait(ServerCommand::StopHttp); }

std::string TestServer::logText(const std::string& prefix) {
  // The lines of the notices and program starts handed over so far too.
  module_->outsideWorker().waitIdle();
  std::string date;
  onMain([&] {
    module_->log.closeAll();
    // Taken from the module's own clock, in the same step that closes the files, to form the name
    // of the current day's file.
    date = formatDate(module_->clock.nowDateTime());
  });
  return home_.read("logs/" + prefix + date + ".log");
}

std::string httpSection(const std::string& attributes, const std::string& inside) {
  // Without a root= of the caller's own, the default arguments give root="www" maxDocLength="64".
  std::string root = attributes.find("root=") == std::string::npos ? "root=\"www\" " : "";
  return "  <http-server " + root + attributes +
         ">\n    <connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections>\n" + inside +
         "  </http-server>\n";
}

}  // namespace parlo::test
