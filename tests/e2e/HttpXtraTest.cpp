// HTTP plug-ins called over the HTTP file server: the result and content
// type, the refusals 20 to 23, loading once under concurrent first calls,
// and unloading when the server stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "support/HttpTestClient.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

// Asks a running file server for plug-in functions and compares the reply bodies as whole strings,
// so a changed attribute or escape fails a test. The fixture builds a new server for each test
// from one xtras section, and the tests differ only in the query they send. Refusals are matched
// against a status document that carries just the error code.
std::string status(int code) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"" + std::to_string(code) +
         "\"/></results>";
}

std::string plugin(const std::string& name) { return std::string(PARLO_PLUGIN_DIR) + "/" + name; }

class HttpXtraTest : public ::testing::Test {
 protected:
  // Both hello and Capital name httphello.so, so a different outcome for them comes from the name
  // alone. The entry absent.so has no counterpart in the file list below, which makes it a
  // configured name without a plug-in behind it.
  HttpXtraTest()
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                          httpSection("maxDocLength=\"64\"", R"(    <xtras>
      <xtra name="hello" file="httphello.so"/>
      <xtra name="Capital" file="httphello.so"/>
      <xtra name="count" file="httpcount.so"/>
      <xtra name="noformat" file="httpnoformat.so"/>
      <xtra name="socketonly" file="calc.so"/>
      <xtra name="absent" file="absent.so"/>
      <xtra name="refused" file="refused.so"/>
    </xtras>
)")),
               "", {}, {},
               {{"xtras/httphello.so", plugin("httphello.so")},
                {"xtras/httpcount.so", plugin("httpcount.so")},
                {"xtras/httpnoformat.so", plugin("httpnoformat.so")},
                {"xtras/calc.so", plugin("calc.so")},
                {"xtras/refused.so", plugin("refused.so")}}) {
    server.startHttpServer();
  }
  // The port is read on each call, so a request after a restart goes to the port the server
  // reports then.
  HttpReply get(const std::string& target) { return httpGet(server.httpPort(), target); }

  TestServer server;
};

TEST_F(HttpXtraTest, FunctionResultWithTheFormatsContentType) {
  // Upper case in the action and the plug-in name must not matter. The parameter a%3Cb is decoded
  // to a<b and comes back escaped as a&lt;b.
  HttpReply r = get("/?action=XTRA&name=HELLO&function=hello&user=ann&password=secret&param=a%3Cb");
  EXPECT_EQ(r.header("Content-Type"), "text/xml");
  EXPECT_EQ(r.body, "<hello user=\"ann\" from=\"127.0.0.1\" port=\"" + std::to_string(server.httpPort()) +
                        "\">a&lt;b</hello>");
}

TEST_F(HttpXtraTest, RefusalsCarryTheirCodes) {
  struct Case {
    std::string query;
    int code;
  } cases[] = {
      {"name=nothing&function=hello", 20},
      {"name=&function=hello", 20},
      {"name=capital&function=hello", 21},
      {"name=absent&function=hello", 21},
      {"name=socketonly&function=add", 21},
      {"name=refused&function=hello", 21},
      {"name=noformat&function=inits", 22},
      {"name=hello&function=nothing", 23},
      {"name=hello&function=Hello", 23},
      {"name=hello&function=", 23},
      {"name=hello&function=iniHttpXtra_not", 23},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = get("/?action=xtra&" + c.query);
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.body, status(c.code));
  }
}

TEST_F(HttpXtraTest, ConcurrentFirstCallsLoadThePluginOnce) {
  std::vector<std::future<HttpReply>> calls;
  // The async policy gives each call its own thread, so the six can overlap; a deferred call would
  // run only at its get().
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return get("/?action=xtra&name=count&function=inits"); }));
  // Collecting all six replies first means that no call is still in flight when the server stops.
  for (auto& f : calls) {
    HttpReply r = f.get();
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.body, "1");
  }
  // A stop unloads it: the next start loads it afresh (its count starts over).
  server.stopHttpServer();
  server.startHttpServer();
  EXPECT_EQ(get("/?action=xtra&name=count&function=inits").body, "1");
}

}  // namespace
}  // namespace parlo::test
