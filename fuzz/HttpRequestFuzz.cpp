// The HTTP file server's request handler on any request: the input is split
// at its first three line ends into the document, the raw query string, a
// form body and the content of Parlo.auth in the root folder. The handler
// answers every request and never fails; files it names stay inside www/.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/ConfigLoader.h"
#include "FuzzHome.h"
#include "app/ParloModule.h"
#include "http/HttpExchange.h"
#include "http/HttpRequestHandler.h"

namespace {

using parlo::fuzz::writeFile;

parlo::ParloModule& module() {
  static std::filesystem::path home = [] {
    std::filesystem::path h = parlo::fuzz::makeFuzzHome("parlo-fuzz");
    writeFile(h / "Parlo.config",
              "<configServer><logging isLogging=\"false\"/><http-server root=\"www\" maxDocLength=\"4\">"
              "<xtras><xtra name=\"hello\" file=\"missing.so\"/></xtras></http-server></configServer>");
    writeFile(h / "www/a.xml", "<a/>");
    writeFile(h / "www/Sub/Page.HTML", "<p/>");
    writeFile(h / "secret.xml", "<secret/>");
    return h;
  }();
  static auto m = [] {
    parlo::ModuleOptions options;
    options.homeFolder = home;
    auto made = std::make_unique<parlo::ParloModule>(options);
    parlo::config::loadHttpConfig(made->configParts(), true);
    return made;
  }();
  return *m;
}

std::string nextLine(std::string& rest) {
  size_t end = rest.find('\n');
  std::string line = rest.substr(0, end);
  rest = end == std::string::npos ? "" : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parlo::ParloModule& m = module();
  std::string rest(reinterpret_cast<const char*>(data), size);
  parlo::http::HttpRequest request;
  request.method = "POST";
  request.remoteIp = "127.0.0.1";
  request.localPort = 8080;
  request.document = nextLine(rest);
  request.queryString = nextLine(rest);
  std::string body = nextLine(rest);
  request.params = parlo::http::parseUrlEncoded(body);
  for (auto& p : parlo::http::parseUrlEncoded(request.queryString)) request.params.push_back(p);
  std::filesystem::path auth = m.options().homeFolder / "www/Parlo.auth";
  if (rest.empty())
    std::filesystem::remove(auth);
  else
    writeFile(auth, rest);
  parlo::http::HttpAnswer answer;
  parlo::http::handleHttpRequest(m.httpParts(), request, answer);
  if (answer.file) {
    auto root = std::filesystem::canonical(m.options().homeFolder / "www");
    auto file = std::filesystem::canonical(answer.file->path());
    if (file.string().rfind(root.string() + "/", 0) != 0) __builtin_trap();
  }
  return 0;
}
