// Which requests of the HTTP file server go to the handler threads: those
// whose handling may block (a plug-in, a program start, the socket server's
// connections, the log files), including a get command whose failure would
// go on to one of them; everything else is answered on the I/O thread.
#include <gtest/gtest.h>

#include <string>

#include "core/Settings.h"
#include "http/HttpRequestHandler.h"

namespace parlo::http {
namespace {

TEST(HttpRequestMayBlockTest, OnlyCommandsThatMayBlockGoToTheHandlerThreads) {
  HttpSettings renamed;  // maintenance commands renamed or switched off
  renamed.walkTestAction = "gettxt";
  renamed.pingTestAction = "";
  HttpSettings pingWifiOn;
  pingWifiOn.pingWifi = true;
  const HttpSettings standard;
  struct {
    const HttpSettings& settings;
    std::string document, action;
    bool mayBlock;
  } cases[] = {
      {standard, "/", "getxml", false},
      {standard, "/", "GetZip", false},
      {standard, "/", "echo1", false},
      {standard, "/", "echo2", false},
      {standard, "/", "cross-domain-policy", false},
      {standard, "/", "appstartinfo", false},
      {standard, "/", "", false},
      {standard, "/", "nothing", false},
      {standard, "/anything", "getxml", false},
      {standard, "/", "xtra", true},
      {standard, "/", "XTRA", true},
      {standard, "/", "runapp", true},
      {standard, "/", "pingwifi", false},  // switched off: an unknown action
      {pingWifiOn, "/", "pingwifi", true},
      {standard, "/", "prob518", true},
      {standard, "/", "PROB634", true},
      {standard, "/", "rec905", true},
      {standard, "/breeze/", "", true},
      {standard, "/BREEZE/", "other", true},
      {standard, "/breeze/", "getxml", true},  // a failed get goes on to the bridge start
      {standard, "/breeze/", "echo2", false},  // echo answers on that document too
      {standard, "/breeze", "", false},
      {renamed, "/", "gettxt", true},  // a failed get goes on to the walk test
      {renamed, "/", "prob518", false},
      {renamed, "/", "prob634", false},
      {renamed, "/", "rec905", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.document + "?action=" + c.action + (&c.settings == &renamed ? " (renamed)" : ""));
    HttpRequest request;
    request.method = "GET";
    request.document = c.document;
    if (!c.action.empty()) request.params = {{"action", c.action}, {"file", "a.xml"}};
    EXPECT_EQ(httpRequestMayBlock(c.settings, request), c.mayBlock);
  }
}

}  // namespace
}  // namespace parlo::http
