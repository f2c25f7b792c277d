// The administration server's request path on any bytes: the bytes are a
// request as it arrives on a connection (request line, headers, body), read
// by the HTTP request parser with the server's limits; a request it accepts
// goes to the administration commands within a session, logged in or not as
// the first byte says. The restarts are left out (they wait for the program's
// main loop, which does not run here). Every answer is a status document or
// empty (a failure inside a command), and a session that is not logged in
// never gets a command's data (a logout, which always succeeds, answers its
// status alone).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "admin/AdminCommands.h"
#include "admin/AdminSessions.h"
#include "FuzzHome.h"
#include "app/ParloModule.h"
#include "http/HttpRequestParser.h"
#include "http/RootPath.h"

namespace {

using parlo::fuzz::writeFile;

parlo::ParloModule& module() {
  static std::filesystem::path home = [] {
    std::filesystem::path h = parlo::fuzz::makeFuzzHome("parlo-fuzz-admin");
    writeFile(h / "Parlo.config", "<configServer><logging isLogging=\"false\"/></configServer>");
    writeFile(h / "admin.config",
              "<adminConfig><admins><admin name=\"Root\" user=\"root\" password=\"rootpass1\"/></admins>"
              "<white-list></white-list></adminConfig>");
    return h;
  }();
  static auto m = [] {
    parlo::ModuleOptions options;
    options.homeFolder = home;
    return std::make_unique<parlo::ParloModule>(options);
  }();
  return *m;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  parlo::ParloModule& m = module();
  const bool loggedIn = data[0] & 1;
  parlo::http::HttpRequestParser parser;
  parser.feed(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (parser.state() != parlo::http::HttpRequestParser::State::Done) return 0;
  parlo::http::HttpRequest request = parser.takeRequest();
  request.remoteIp = "127.0.0.1";
  request.localPort = 9340;
  if (startsWith(parlo::http::toLowerAscii(request.param("action")), "restart")) return 0;

  static parlo::admin::AdminSessions sessions;
  std::optional<parlo::admin::AdminSessions::Session> session =
      sessions.use(parlo::admin::AdminSessions::cookieId(request.header("Cookie")), request.remoteIp);
  if (session && loggedIn) {
    sessions.logIn(session->id, "root");
    session->text = parlo::admin::AdminSessions::kLoggedInMark;
  }
  parlo::http::HttpAnswer answer;
  parlo::admin::httpAdminServerCommandGet(m.socketParts(), sessions, session, request, answer);
  if (answer.body.empty()) return 0;
  if (answer.contentType != "text/xml" || !startsWith(answer.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?><results>"))
    __builtin_trap();
  // Without a login only the login itself gets past the status; a logout
  // (which ends whatever session there is) answers its status and nothing else.
  const std::string action = parlo::http::toLowerAscii(request.param("action"));
  if (!loggedIn && action == "logout") {
    if (answer.body.find("/></results>") != answer.body.find("/>") || !answer.body.ends_with("/></results>"))
      __builtin_trap();
  } else if (!loggedIn && action != "login" && answer.body.find("<status errorCode=\"0\"") != std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
