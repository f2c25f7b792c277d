// Plug-ins (xtras): the acceptance check, loading on first use, the xtra
// action's codes, the parameter, and unloading at a restart of the socket
// server. The sample plug-ins come from the build (PARLO_PLUGIN_DIR).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "ParloXtra.h"
#include "actions/XtraLoader.h"
#include "support/TestServer.h"
#include "support/WireClient.h"
#include "xml/XmlEscape.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;

// What the sample plug-in "calc" gives for the acceptance text, and its
// variations, against the server's check.
TEST(XtraCheckTest, AcceptsOnlyTheTokenWithItsCode) {
  // The buffer receives the acceptance text, whose form is token, hyphen, code. A result of zero
  // or less ends the test here, because every later case is built from this text.
  char text[64];
  ASSERT_GT(parloXtraAcceptance("calc", text, sizeof text), 0);
  std::string good = text;
  // The code is everything after the first hyphen, which is enough because a token cannot hold one
  // itself.
  std::string code = good.substr(good.find('-') + 1);
  // Room for the hyphen, eight hexadecimal digits and the closing null. The digits are upper case
  // and carry no leading zeros, which is the form the check expects.
  char seedOnly[16];
  std::snprintf(seedOnly, sizeof seedOnly, "-%X", PARLO_XTRA_CHECK_SEED);
  EXPECT_EQ(xtra::xtraCheckCode("calc"), code);
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {good, true},
      {seedOnly, true},  // the empty token's code is the seed
      {"calc" + code, false},
      {"calc-" + code + "0", false},
      {"calc-0" + code, false},
      {"Calc-" + code, false},
      {"calc--" + code, false},
      {"calc-", false},
      {"", false},
  };
  // The refused cases each change one thing about the good text: the hyphen, the token or the
  // code. A leading zero leaves the code's numeric value as it was and is still refused, so the
  // code must match as text.
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xtra::checkXtraAnswer(c.text), c.accepted);
  }
  // Lower-case digits are not the code's form.
  std::string lower = code;
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // A code made of decimal digits alone has no lower-case form. The text would then equal the good
  // one and be accepted, so the expectation is skipped.
  if (lower != code) {
    EXPECT_FALSE(xtra::checkXtraAnswer("calc-" + lower));
  }
  // Every byte counts, and a token never holds a hyphen.
  for (const char* token : {"a", "b", "\xff", "parlo plug-in"}) {
    // Of these tokens, "parlo plug-in" has a hyphen and must give -1. The others, among them the
    // single byte 0xFF, must give a text that the check accepts.
    char t[64];
    int n = parloXtraAcceptance(token, t, sizeof t);
    SCOPED_TRACE(token);
    if (std::string(token).find('-') != std::string::npos) {
      EXPECT_EQ(n, -1);
    } else {
      ASSERT_GT(n, 0);
      EXPECT_TRUE(xtra::checkXtraAnswer(t));
    }
  }
  EXPECT_NE(xtra::xtraCheckCode("a"), xtra::xtraCheckCode("b"));
}

TEST(XtraCheckTest, FileNamesStayInsideTheXtrasFolder) {
  // Single dots inside a name are allowed, so "my.plugin.so" passes.
  for (const char* name : {"calc.so", "my.plugin.so"}) EXPECT_TRUE(xtra::isPlainFileName(name)) << name;
  // Two dots in a row are refused wherever they stand, even in "a..so", which has no slash and
  // could not leave the folder.
  for (const char* name : {"", "../calc.so", "sub/calc.so", "/usr/lib/x.so", "..", "a/../b.so", "a..so"})
    EXPECT_FALSE(xtra::isPlainFileName(name)) << name;
}

// The account must match the adminLogin request in AdministratorCallsWithoutADomainList.
const std::string kAdminConfig =
    R"(<adminConfig><admins><admin user="root" password="rootpass1"/></admins></adminConfig>)";

// The xtras are chosen so that each reaches a different refusal. Domain demo lists "chat" while
// the xtra is registered as "Chat", so that call passes the domain's list and fails later. Domain
// other lists Refused alone, which makes calc forbidden there. Port 0 lets the system pick a free
// port, so tests ask the server for the real one.
std::string xtraConfig() {
  return R"(<configServer>
  <logging isLogging="true" isLoggingError="true" isLoggingMsg="true"/>
  <news active="false"/>
  <socket-server id="test-server" loginTimeOut="60" userIdleTime="600" maxMsgLength="64">
    <connections><connection ip="127.0.0.1" port="0"/></connections>
    <xtras>
      <xtra name="calc" file="calc.so"/>
      <xtra name="Refused" file="refused.so"/>
      <xtra name="later" file="later.so"/>
      <xtra name="web" file="httphello.so"/>
      <xtra name="Chat" file="calc.so"/>
      <xtra name="up" file="../calc.so"/>
      <xtra name="sub" file="sub/calc.so"/>
    </xtras>
    <domains>
      <domain name="demo" password="demo" xtras="calc#Refused#later#web#chat#up#sub">
        <room name="lobby" password=""/>
      </domain>
      <domain name="other" password="pw" xtras="Refused">
        <room name="lobby" password=""/>
      </domain>
    </domains>
  </socket-server>
</configServer>
)";
}

// Builds the exact reply text to compare with. Nothing is escaped here, so callers pass names and
// results in the escaped form they have on the wire. An empty result still gives a separate
// opening and closing data tag.
std::string answer(const std::string& code, const std::string& name, const std::string& function,
                   const std::string& result = "", const std::string& sid = "3") {
  return "<response action=\"xtra\" errorCode=\"" + code + "\" sid=\"" + sid + "\"><data name=\"" + name +
         "\" function=\"" + function + "\">" + result + "</data></response>";
}

// True while the library file is mapped into this process.
bool mapped(const fs::path& file) {
  // This is Linux's list of the process's mappings. It can answer the question because the test
  // server loads its plug-ins into the test's own process.
  std::ifstream maps("/proc/self/maps");
  // The list holds resolved paths, so symbolic links are resolved here too. The weak form also
  // accepts a file that does not exist.
  std::string path = fs::weakly_canonical(file).string();
  // The path is the last field of a line, hence the comparison at the end. Ask before replacing a
  // file: once a mapped file is removed, its line ends in " (deleted)" and no longer matches.
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  return false;
}

class XtraTest : public ::testing::Test {
 protected:
  XtraTest() {
    install("calc.so");
    install("refused.so");
    install("httphello.so");
    install("calc.so", "sub/calc.so");
    install("calc.so", "../calc.so");  // beside the xtras folder, where "../calc.so" would reach it
  }

  fs::path xtrasFile(const std::string& name) const { return server.home().path() / "xtras" / name; }

  // Puts a copy of a built plug-in into the home's xtras folder under `as`.
  // The old file is removed first: a library in use stays mapped unharmed.
  void install(const std::string& plugin, std::string as = "") {
    if (as.empty()) as = plugin;
    fs::path target = xtrasFile(as);
    // Needed for names with a folder in them, such as "sub/calc.so".
    fs::create_directories(target.parent_path());
    // Removing a missing file is no error, while copy_file without options fails if the target
    // exists. Tests can therefore use install both to add a plug-in and to replace one.
    fs::remove(target);
    fs::copy_file(fs::path(PARLO_PLUGIN_DIR) / plugin, target);
  }

  // Logs in a new client, which stays connected as long as the returned pointer lives. A failed
  // login is recorded as a test failure, but the client is still returned.
  std::unique_ptr<WireClient> user(const std::string& nick, const std::string& domain = "demo",
                                   const std::string& password = "demo") {
    auto c = std::make_unique<WireClient>(server.port());
    EXPECT_THAT(c->login(nick, domain, password), ::testing::HasSubstr("errorCode=\"0\""));
    return c;
  }

  // Name and function are escaped, so a test may pass any characters in them. The content goes in
  // as it is, because tests send markup through it. The call then waits for one reply, so requests
  // sent this way never overlap.
  static std::string call(WireClient& c, const std::string& name, const std::string& function,
                          const std::string& content = "", const std::string& sid = "3") {
    c.send(wrap("<xtra sid=\"" + sid + "\"><data name=\"" + xml::escape(name) + "\" function=\"" +
                xml::escape(function) + "\">" + content + "</data></xtra>"));
    return c.receiveBody();
  }

  TestServer server{xtraConfig(), "", {}, {{"admin.config", kAdminConfig}}};
};

TEST_F(XtraTest, FunctionResultsComeBackInTheAnswer) {
  auto alice = user("alice");
  // The whoami case expects this room in its result.
  alice->roomLogin("lobby");
  struct Case {
    std::string function, content, result;
  } cases[] = {
      {"add", "<args a=\"2\" b=\"40\"/>", "42"},
      {"multiply", "<args b=\"-7\" a=\"6\"/>", "-42"},
      {"add", "<args a=\"2\"/>", "<error>bad arguments</error>"},
      {"whoami", "",
       "<caller nickName=\"alice\" room=\"lobby\" domain=\"demo\" ip=\"127.0.0.1\" port=\"" +
           std::to_string(server.port()) + "\"/>"},
  };
  // Each case expects code 0, even the one with bad arguments: the plug-in's own error text is an
  // ordinary result. The multiply case gives its attributes in reverse order, so they must be
  // found by name.
  for (auto& c : cases) {
    SCOPED_TRACE(c.function + " " + c.content);
    EXPECT_EQ(call(*alice, "calc", c.function, c.content), answer("0", "calc", c.function, c.result));
  }
}

// The echo function hands back its parameter, which shows what the server passed. That
// "<args></args>" returns as "<args/>" proves the node is written out anew and not cut from the
// request. Later siblings are dropped, and no content gives an empty parameter.
TEST_F(XtraTest, ParameterIsTheFirstChildNodeReserialised) {
  auto alice = user("alice");
  struct Case {
    std::string content, parameter;
  } cases[] = {
      {"<args a=\"1\" b=\"x &amp; y\"><i>t</i></args><second/>", "<args a=\"1\" b=\"x &amp; y\"><i>t</i></args>"},
      {"<args></args>", "<args/>"},
      {"x &amp; y &lt;z&gt; &quot;q&quot;", "x &amp; y &lt;z&gt; &quot;q&quot;"},
      {"text<b/>", "text"},
      {"<![CDATA[a<b]]><c/>", "<![CDATA[a<b]]>"},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(call(*alice, "calc", "echo", c.content), answer("0", "calc", "echo", c.parameter));
  }
}

// The cases pin the order of the checks: known name (501), the domain's list (502), loading (504),
// acceptance (503), then the function (505). "CALC" passes the first and fails the second, giving
// 502. "chat" passes both but fails to load, giving 504.
TEST_F(XtraTest, RefusalsReportTheFirstFailingCheck) {
  auto alice = user("alice");
  auto olga = user("olga", "other", "pw");
  struct Case {
    WireClient* client;
    std::string name, function, code;
  } cases[] = {
      {alice.get(), "nope", "add", "501"},
      {alice.get(), "", "add", "501"},
      {alice.get(), "CALC", "add", "502"},  // the name check ignores case, the domain's list does not
      {olga.get(), "calc", "add", "502"},
      {alice.get(), "chat", "add", "504"},  // registered as Chat
      {alice.get(), "later", "add", "504"},  // no such file
      {alice.get(), "web", "hello", "504"},  // an HTTP plug-in has no socket init entry
      {alice.get(), "up", "add", "504"},     // file names stay inside xtras/
      {alice.get(), "sub", "add", "504"},
      {alice.get(), "Refused", "hello", "503"},
      {olga.get(), "Refused", "hello", "503"},
      {alice.get(), "calc", "nothere", "505"},
      {alice.get(), "calc", "", "505"},
      {alice.get(), "calc", "getenv", "505"},  // defined by a library the plug-in uses, not by the plug-in
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name + "." + c.function);
    EXPECT_EQ(call(*c.client, c.name, c.function, "<args a=\"1\" b=\"2\"/>"), answer(c.code, c.name, c.function));
  }
  // Special characters must come back escaped in the reply, even for an unknown xtra.
  EXPECT_EQ(call(*alice, "a\"b<", "f&", ""), answer("501", "a&quot;b&lt;", "f&amp;"));
  // Without a data element there is no name or function to report, so both are empty, but the
  // request's sid is still returned.
  alice->send(wrap("<xtra sid=\"9\"/>"));
  EXPECT_EQ(alice->receiveBody(), answer("-1", "", "", "", "9"));
  // A child with the right attributes but another element name counts as no data element.
  alice->send(wrap("<xtra sid=\"9\"><args name=\"calc\" function=\"add\"/></xtra>"));
  EXPECT_EQ(alice->receiveBody(), answer("-1", "", "", "", "9"));
}

TEST_F(XtraTest, RefusedLibraryIsUnloadedAndTriedAgain) {
  auto alice = user("alice");
  EXPECT_EQ(call(*alice, "Refused", "hello"), answer("503", "Refused", "hello"));
  // A library that fails the check must not stay loaded, or the replacement below could not be
  // read in its place.
  EXPECT_FALSE(mapped(xtrasFile("refused.so")));
  EXPECT_EQ(call(*alice, "Refused", "hello"), answer("503", "Refused", "hello"));
  // The next call reads the file again: now it holds an acceptable library.
  install("calc.so", "refused.so");
  EXPECT_EQ(call(*alice, "Refused", "add", "<args a=\"1\" b=\"2\"/>"), answer("0", "Refused", "add", "3"));
}

// A failed load is not remembered, so a file added later works without a restart.
TEST_F(XtraTest, MissingFileIsLookedForAgainOnTheNextCall) {
  auto alice = user("alice");
  EXPECT_EQ(call(*alice, "later", "add", "<args a=\"1\" b=\"2\"/>"), answer("504", "later", "add"));
  install("calc.so", "later.so");
  EXPECT_EQ(call(*alice, "later", "add", "<args a=\"1\" b=\"2\"/>"), answer("0", "later", "add", "3"));
}

// An administrator can call calc although no domain lists it for him; the plug-in sees the domain
// "admin" and an empty room.
TEST_F(XtraTest, AdministratorCallsWithoutADomainList) {
  WireClient admin(server.port());
  admin.send(wrap("<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>"));
  ASSERT_THAT(admin.receiveBody(), ::testing::HasSubstr("errorCode=\"0\""));
  EXPECT_EQ(call(admin, "calc", "whoami"),
            answer("0", "calc", "whoami",
                   "<caller nickName=\"root\" room=\"\" domain=\"admin\" ip=\"127.0.0.1\" port=\"" +
                       std::to_string(server.port()) + "\"/>"));
  // Only the domain's list is passed over. Loading can still fail as it does for users.
  EXPECT_EQ(call(admin, "web", "hello"), answer("504", "web", "hello"));
}

TEST_F(XtraTest, RestartOfTheSocketServerUnloadsAndChecksAgain) {
  {
    // The block ends alice's connection before the server is stopped.
    auto alice = user("alice");
    EXPECT_EQ(call(*alice, "calc", "initCount"), answer("0", "calc", "initCount", "1"));
    EXPECT_TRUE(mapped(xtrasFile("calc.so")));
  }
  server.stopSocketServer();
  EXPECT_FALSE(mapped(xtrasFile("calc.so")));
  // The same file name now holds a library that fails the check: only a
  // fresh load with a fresh check can tell.
  install("refused.so", "calc.so");
  server.startSocketServer();
  auto bobby = user("bobby");
  EXPECT_EQ(call(*bobby, "calc", "initCount"), answer("503", "calc", "initCount"));
  install("calc.so");
  // A count of 1 again, not 2, shows that the library's data started afresh.
  EXPECT_EQ(call(*bobby, "calc", "initCount"), answer("0", "calc", "initCount", "1"));
}

// All clients are logged in first, and all requests are sent before any reply is read, so the
// first calls can overlap. Each must see a count of 1; a second initialisation of the same library
// would show as 2.
TEST_F(XtraTest, ConcurrentFirstCallsLoadTheLibraryOnce) {
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 12; ++i) clients.push_back(user("user" + std::to_string(i)));
  const std::string request = wrap("<xtra sid=\"3\"><data name=\"calc\" function=\"initCount\"/></xtra>");
  for (auto& c : clients) c->send(request);
  for (auto& c : clients) EXPECT_EQ(c->receiveBody(), answer("0", "calc", "initCount", "1"));
}

}  // namespace
}  // namespace parlo::test
