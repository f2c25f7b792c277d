// Hostile input over real sockets: nesting as deep as a sender likes in every
// action that reads a data element, messages that are not well-formed, lines
// forged through names, malformed messages, HTTP parameters, file names and
// proxy headers, and secrets in the logs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "admin/AdminHttpServer.h"
#include "core/Sanitizers.h"
#include "support/AdminTool.h"
#include "support/HttpTestClient.h"
#include "support/NestedXml.h"
#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WebSocketClient.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kAdminConfig = R"(<?xml version="1.0"?>
<adminConfig><admins><admin name="Root" user="root" password="rootpass1"/></admins></adminConfig>
)";
const std::string kMalformed = "<response errorCode=\"-1\"/>";

// A million levels; a tenth of that under ThreadSanitizer, which slows every
// memory access far more than the other builds and is not what these tests
// are about (the same code paths run).
constexpr size_t kDeepLevels = kThreadSanitizer ? 100000 : 1000000;

// Every action that reads a data element, with DATA standing for the
// element's content, and whether an administrator sends it.
struct DataAction {
  const char* action;
  const char* request;
  bool admin;
};
const DataAction kDataActions[] = {
    {"setVariable", "<setVariable name=\"topic\" sid=\"d\"><data>DATA</data></setVariable>", false},
    {"addVariable", "<addVariable name=\"deepvar\" sid=\"d\"><data>DATA</data></addVariable>", false},
    {"addRoomGame", "<addRoomGame sid=\"d\" name=\"deepgame\" password=\"pw\"><variables><score>DATA</score></variables>"
                    "</addRoomGame>", false},
    {"roomMsg", "<roomMsg sid=\"d\"><data>DATA</data></roomMsg>", false},
    {"userMsg", "<userMsg sendTo=\"bobby\" sid=\"d\"><data>DATA</data></userMsg>", false},
    {"echo", "<echo sid=\"d\"><data>DATA</data></echo>", false},
    {"xtra", "<xtra sid=\"d\"><data name=\"calc\" function=\"add\">DATA</data></xtra>", false},
    {"adminMsg", "<adminMsg who=\"all\" sid=\"d\"><data>DATA</data></adminMsg>", true},
    {"adminBan", "<adminBan sendTo=\"nobody\" sid=\"d\"><data>DATA</data></adminBan>", true},
};

// As pending(), with time for a server that works through a message of
// several MiB under a sanitizer on a busy machine.
std::string pendingSlow(WireClient& c) {
  c.send(wrap("<echo sid=\"sync\"><data/></echo>"));
  std::string seen;
  for (;;) {
    std::string body = c.receiveBody(std::chrono::seconds(90));
    if (body == kSyncAnswer || body.empty()) {
      EXPECT_FALSE(body.empty()) << "no echo answer; received so far: " << seen;
      return seen;
    }
    if (!seen.empty()) seen += "\n";
    seen += body;
  }
}

// A member of the room hears that the refused sender left, and nothing else:
// what it sent was relayed to nobody. The leave is awaited because the
// sender's connection may be closed before its leave reaches the others.
void expectOnlyTheLeaveOf(WireClient& member, const std::string& nick) {
  EXPECT_EQ(member.receiveBody(std::chrono::seconds(30)),
            "<received action=\"disconnect\" sentFrom=\"" + nick + "\"/>")
      << "relayed";
  EXPECT_EQ(pending(member), "") << "relayed";
}

std::string withData(const char* request, const std::string& data) {
  std::string r = request;
  return r.replace(r.find("DATA"), 4, data);
}

ModuleOptions largeQueues() {
  ModuleOptions o;
  o.sendQueueLimitBytes = 256u * 1024 * 1024;
  return o;
}

class DeepNestingTest : public ::testing::Test {
 protected:
  std::unique_ptr<WireClient> user(TestServer& server, const std::string& nick) {
    auto c = std::make_unique<WireClient>(server.port());
    join(*c, nick, "lobby");
    return c;
  }
  std::unique_ptr<WireClient> admin(TestServer& server) {
    auto c = std::make_unique<WireClient>(server.port());
    c->send(wrap("<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>"));
    EXPECT_EQ(codeOf(c->receiveBody()), "0");
    return c;
  }
};

// With no depth limit the readers and writers themselves must cope: a
// million levels in every action, answered, and the server goes on.
TEST_F(DeepNestingTest, MillionLevelsInEveryDataActionWithoutALimit) {
  TestServer server{makeConfig(standardDomains(), "maxMsgLength=\"16384\" maxXmlDepth=\"0\""), "", largeQueues(),
                    {{"admin.config", kAdminConfig}}};
  auto alice = user(server, "alice");
  auto bobby = user(server, "bobby");
  auto root = admin(server);
  const std::string deep = nested(kDeepLevels, "x");
  for (const DataAction& a : kDataActions) {
    SCOPED_TRACE(a.action);
    WireClient& sender = a.admin ? *root : *alice;
    sender.send(wrap(withData(a.request, deep)));
    std::string seen = pendingSlow(sender);
    EXPECT_THAT(seen, HasSubstr(std::string("action=\"") + a.action + "\""));
    EXPECT_THAT(seen, Not(HasSubstr(kMalformed)));
  }
  // The variable holds the text of the deep element.
  EXPECT_THAT(ask(*alice, "<getVariable sid=\"g\" name=\"topic\"/>", "getVariable"), HasSubstr(">x<"));
  pendingSlow(*bobby);
  EXPECT_EQ(codeOf(bobby->roomLogin("games")), "0");
}

// The issue's crash and a million levels, refused as malformed by the default
// depth limit; nobody else hears of them.
TEST_F(DeepNestingTest, DeeperThanTheLimitIsMalformedAndRelayedToNobody) {
  TestServer server{makeConfig(standardDomains(), "maxMsgLength=\"16384\""), "", largeQueues(),
                    {{"admin.config", kAdminConfig}}};
  auto bobby = user(server, "bobby");
  const std::string issueCrash = nested(100000, "x");
  const std::string deep = nested(kDeepLevels, "x");
  int n = 0;
  for (const std::string* data : {&issueCrash, &deep}) {
    for (const DataAction& a : kDataActions) {
      SCOPED_TRACE(a.action);
      const std::string nick = a.admin ? "" : "deep" + std::to_string(n++);
      auto sender = a.admin ? admin(server) : user(server, nick);
      pending(*bobby);
      sender->send(wrap(withData(a.request, *data)));
      EXPECT_EQ(sender->receiveBody(std::chrono::seconds(30)), kMalformed);
      EXPECT_TRUE(sender->closedByPeer(std::chrono::seconds(30)));
      if (a.admin)
        EXPECT_EQ(pendingSlow(*bobby), "") << "relayed";
      else
        expectOnlyTheLeaveOf(*bobby, nick);
    }
  }
  // Within the limit (protocol, setVariable and data come on top) the same
  // actions work.
  auto alice = user(server, "alice");
  EXPECT_EQ(codeOf(ask(*alice, withData(kDataActions[0].request, nested(997, "x")), "setVariable")), "0");
}

TEST(BrokenXmlTest, NotWellFormedIsMalformedAndRelayedToNobody) {
  TestServer server{makeConfig(standardDomains())};
  WireClient bobby(server.port());
  join(bobby, "bobby", "lobby");
  struct Case {
    std::string data;
    bool relayed;
  } cases[] = {
      {"<data a=\"1\" a=\"2\"><\xff\xfe/>t&#0;lost</data>", false},
      {"<data a=\"1\" a=\"2\">t</data>", false},
      {"<data><e x=\"1\" y=\"2\" x=\"3\"/></data>", false},
      {"<data>t&#0;lost</data>", false},
      {"<data>&#1;</data>", false},
      {"<data>&#x1b;[2J</data>", false},
      {"<data>&#xD800;</data>", false},
      {"<data>&#x110000;</data>", false},
      {"<data a=\"&#xFFFF;\"/>", false},
      {"<data><a!b/></data>", false},
      {"<data a$=\"1\"/>", false},
      // Raw forbidden characters are refused as their references are.
      {"<data><x>a\x01b</x></data>", false},
      {"<data><x a=\"\x1b[2J\"/></data>", false},
      {"<data>\xef\xbf\xbe</data>", false},  // U+FFFE
      {"<data><![CDATA[\x1b[2J]]></data>", false},
      {"<data><\xff\xfe/>caf\xe9</data>", true},
      {"<data>&#9;&#x10FFFF;<![CDATA[&#0;]]></data>", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string nick = "user" + std::to_string(n++);
    WireClient sender(server.port());
    join(sender, nick, "lobby");
    pending(bobby);
    sender.send(wrap("<roomMsg sid=\"1\">" + c.data + "</roomMsg>"));
    if (c.relayed) {
      // (The leave of an earlier sender may come first.)
      EXPECT_THAT(bobby.receiveUntil("<received action=\"roomMsg\""), HasSubstr("sentFrom=\"" + nick + "\""));
    } else {
      EXPECT_EQ(sender.receiveBody(), kMalformed);
      EXPECT_TRUE(sender.closedByPeer());
      expectOnlyTheLeaveOf(bobby, nick);
    }
  }
}

// Names that references filled with line breaks go out with the breaks as
// references in every attribute the server writes: in notices, answers and
// listings. Written raw, they would break a line-based reader's message.
TEST(AttributeLineBreakTest, ServerWrittenAttributesCarryBreaksAsReferences) {
  TestServer server{makeConfig(standardDomains())};
  WireClient alice(server.port()), bobby(server.port());
  join(alice, "alice", "lobby");
  join(bobby, "bobby", "lobby");
  const std::string name = "r&#13;&#10;o&#9;om";  // "r\r\no\tom"
  EXPECT_EQ(codeOf(ask(alice, "<addRoom sid=\"a\" name=\"" + name + "\"/>", "addRoom")), "0");
  EXPECT_EQ(pending(bobby), "<received action=\"addRoom\" name=\"" + name + "\" sentFrom=\"alice\"/>");
  EXPECT_THAT(ask(bobby, "<roomList sid=\"l\"/>", "roomList"), HasSubstr("<room name=\"" + name + "\""));
  EXPECT_EQ(codeOf(ask(alice, "<delRoom sid=\"d\" name=\"" + name + "\"/>", "delRoom")), "0");
  EXPECT_EQ(pending(bobby), "<received action=\"delRoom\" name=\"" + name + "\"/>");
  EXPECT_EQ(ask(alice, "<xtra sid=\"x\"><data name=\"calc&#13;&#10;\" function=\"a&#10;dd\"/></xtra>", "xtra"),
            "<response action=\"xtra\" errorCode=\"501\" sid=\"x\"><data name=\"calc&#13;&#10;\" "
            "function=\"a&#10;dd\"></data></response>");
}

class LogForgeryTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(standardDomains()), "", {}, {{"admin.config", kAdminConfig}}};

  std::string logFile(const std::string& prefix) {
    server.onMain([&] { server.module().log.closeAll(); });
    return server.home().readLogs(prefix);
  }
};

TEST_F(LogForgeryTest, NicknameAndMalformedMessageEachMakeOneEscapedLine) {
  WireClient eve(server.port());
  eve.send(wrap("<login nickName=\"eve&#13;&#10;Login admin: root\" domainName=\"demo\" domainPassword=\"demo\" "
                "sid=\"1\"/>"));
  EXPECT_EQ(codeOf(eve.receiveBody()), "0");
  // Raw control characters make a message malformed; the message still
  // reaches the protocol and error logs, escaped.
  WireClient term(server.port());
  term.send(wrap("<login nickName=\"t\x1b]0;x\x07\x1b[2J\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/>"));
  EXPECT_EQ(term.receiveBody(), kMalformed);
  WireClient mallory(server.port());
  mallory.send("\r\n2026-01-01 00:00:00\tSocket disconnect black-list: 10.0.0.1\r\n<protocol><x password=s3cret");
  EXPECT_EQ(mallory.receiveBody(), kMalformed);

  std::string serverLog = logFile("Server-");
  EXPECT_THAT(serverLog, HasSubstr("\tLogin: eve\\r\\nLogin admin: root [127.0.0.1]\r\n"));
  EXPECT_THAT(serverLog, Not(HasSubstr("\nLogin admin")));
  EXPECT_THAT(serverLog, Not(HasSubstr("\x1b")));
  std::string errorLog = logFile("Error-");
  EXPECT_THAT(errorLog, HasSubstr("\tLoad XML [127.0.0.1]\\r\\n2026-01-01 00:00:00\\tSocket disconnect black-list: "
                                  "10.0.0.1\\r\\n<protocol><x password=*** :"));
  EXPECT_THAT(errorLog, Not(HasSubstr("\n2026-01-01")));
  EXPECT_THAT(errorLog, Not(HasSubstr("s3cret")));
  EXPECT_THAT(errorLog, HasSubstr("\tLoad XML [127.0.0.1]<protocol><login nickName=\"t\\x1b]0;x\\x07\\x1b[2J\""));
  EXPECT_THAT(errorLog, Not(HasSubstr("\x1b")));
  std::string protocolLog = logFile("Protocol-");
  EXPECT_THAT(protocolLog, Not(HasSubstr("\x1b")));
  EXPECT_THAT(protocolLog, Not(HasSubstr("s3cret")));
  EXPECT_THAT(protocolLog, HasSubstr("nickName=\"t\\x1b]0;x\\x07\\x1b[2J\""));
}

TEST_F(LogForgeryTest, PasswordsNeverReachTheLogs) {
  const std::vector<std::string> messages = {
      wrap("<login nickName=\"anna\" domainName=\"demo\" domainPassword\n=\"demo\" sid=\"1\"/>"),
      wrap("<roomLogin room=\"backstage\" password\r=\"secret\" sid=\"2\"/>"),
      wrap("<adminLogin sid=\"3\"><user>root</user><password>rootpass1</password></adminLogin>"),
      "<protocol><login nickName=x domainPassword=demo sid=1/></protocol>",
      "<protocol><adminLogin user=\"root\" PassWord =\r\n'rootpass1'></protocol>",
  };
  for (const std::string& m : messages) {
    WireClient c(server.port());
    c.send(m);
    c.receiveBody();
  }
  for (const char* prefix : {"Protocol-", "Error-", "Server-"}) {
    SCOPED_TRACE(prefix);
    std::string log = logFile(prefix);
    EXPECT_THAT(log, Not(HasSubstr("rootpass1")));
    EXPECT_THAT(log, Not(HasSubstr("secret")));
    EXPECT_THAT(log, Not(HasSubstr("Password=\"demo\"")));
    EXPECT_THAT(log, Not(HasSubstr("Password=demo")));
  }
  EXPECT_THAT(logFile("Protocol-"), HasSubstr("<password>***</password>"));
}

TEST_F(LogForgeryTest, FailedAdminLoginsAndTheLockOutReachTheServerLog) {
  WireClient guesser(server.port());
  std::vector<std::string> codes;
  for (int i = 0; i < 5; ++i) {
    guesser.send(wrap("<adminLogin user=\"ro&#10;ot\" password=\"guess" + std::to_string(i) + "\" sid=\"1\"/>"));
    codes.push_back(codeOf(guesser.receiveBody()));
  }
  EXPECT_EQ(codes.back(), "1004");
  std::string log = logFile("Server-");
  // One line per event, the user escaped, the password nowhere.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::count(log.begin(), log.end(), '\r'));
  for (const std::string& code : codes)
    EXPECT_THAT(log, HasSubstr("\tAdmin login failed: ro\\not [127.0.0.1] code " + code + "\r\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\t'), std::count(log.begin(), log.end(), '\n'));
  EXPECT_THAT(log, HasSubstr("\tAdmin login locked out: [127.0.0.1] after 3 failed attempts\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("guess")));
}

TEST_F(LogForgeryTest, BansNameWhoAndByWhom) {
  WireClient bobby(server.port());
  join(bobby, "bobby", "lobby");
  WireClient root(server.port());
  root.send(wrap("<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>"));
  ASSERT_EQ(codeOf(root.receiveBody()), "0");
  EXPECT_EQ(codeOf(ask(root, "<adminBan sendTo=\"bobby\" sid=\"2\"><data>bye</data></adminBan>", "adminBan")), "0");
  EXPECT_THAT(logFile("Server-"), HasSubstr("\tBan: bobby [127.0.0.1] by root\r\n"));
}

// Every line that carries outside text over HTTP or from a proxy: the
// administration server's login and ban, appstartinfo, runapp's failure, and
// the WebSocket forwarded address. The account's user name comes from
// admin.config, where character references can put a line break into it.
class HttpLogForgeryTest : public ::testing::Test {
 protected:
  static constexpr const char* kForgedUser = "op&#13;&#10;Login admin http: root [1.2.3.4]";
  static std::string adminFile() {
    return std::string(R"(<?xml version="1.0"?>
<adminConfig>
  <admins><admin name="Op" user=")") +
           kForgedUser + R"(" password="oppass123"/></admins>
  <connections><connection ip="127.0.0.1" port="0"/></connections>
</adminConfig>
)";
  }
  static std::string config() {
    std::string c = makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"true\"",
                               httpSection());
    const std::string endpoints = "<connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections>";
    c.replace(c.find(endpoints, c.find("<socket-server")), endpoints.size(),
              endpoints + "\n    <websocket><trusted-proxy>127.0.0.1</trusted-proxy></websocket>");
    return c;
  }

  HttpLogForgeryTest() { server.startHttpServer(); }
  uint16_t adminPort() { return server.module().adminServer().boundPorts().front(); }

  TestServer server{config(), "", {}, {{"admin.config", adminFile()}}};
};

TEST_F(HttpLogForgeryTest, OutsideTextInEveryHttpAndProxyLineIsEscaped) {
  const std::string user = "op\r\nLogin admin http: root [1.2.3.4]";
  const std::string userEscaped = "op\\r\\nLogin admin http: root [1.2.3.4]";
  const std::string root = (server.home().path() / "www/").string();
  server.home().write("www/r\r\nforged\x1b[2j.txt", "not a program");
  AdminTool tool(adminPort());
  // From an address of its own: the ban puts the victim's address on the black list.
  WireClient victim(server.port(), "127.0.0.1", "127.0.0.2");
  WebSocketClient proxied(server.port());
  auto appStartInfo = [&](const std::string& who, const std::string& password) {
    return httpGet(server.httpPort(),
                   "/?" + formEncode({{"action", "appstartinfo"}, {"user", who}, {"password", password}}));
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* log;
    std::string line;
  } cases[] = {
      {"admin http login refused", [&] { EXPECT_EQ(status(tool.login("eve\r\nLogin: x\x1b[2J", "wrongpass")), "-27"); },
       "Server-", "\tLogin admin http refused: eve\\r\\nLogin: x\\x1b[2J [127.0.0.1] 1001\r\n"},
      {"admin http login", [&] { EXPECT_EQ(status(tool.login(user, "oppass123")), "0"); }, "Server-",
       "\tLogin admin http: " + userEscaped + " [127.0.0.1]\r\n"},
      {"appstartinfo refused", [&] { EXPECT_EQ(status(appStartInfo("a\r\nb\x1b", "wrongpass")), "1001"); },
       "Server-", "\tLogin admin appstartinfo refused: a\\r\\nb\\x1b [127.0.0.1] 1001\r\n"},
      {"appstartinfo",
       [&] {
         EXPECT_EQ(appStartInfo(user, "oppass123").body,
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><results></results>");
       },
       "Server-", "\tLogin admin appstartinfo: " + userEscaped + " [127.0.0.1]\r\n"},
      {"runapp failure",
       [&] {
         EXPECT_EQ(status(httpGet(server.httpPort(), "/?" + formEncode({{"action", "runapp"},
                                                                        {"file", "r\r\nforged\x1b[2j.txt"}}))),
                   "-1");
       },
       "Error-", "\thttp server runApp " + root + "r\\r\\nforged\\x1b[2j.txt: "},
      {"websocket forwarded address not taken",
       [&] {
         auto headers = WebSocketClient::browserHeaders();
         headers["X-Forwarded-For"] = "10.0.0.1\rForged\x1b[2J";
         EXPECT_EQ(proxied.handshake(headers), 101);
         EXPECT_THAT(proxied.login("proxied"), HasSubstr("errorCode=\"0\""));
       },
       "Error-", "\tWebSocket forwarded address not taken: 10.0.0.1\\rForged\\x1b[2J [127.0.0.1]\r\n"},
      {"admin http ban",
       [&] {
         EXPECT_THAT(victim.login("b&#13;&#10;Ban admin http: x&#9;y"), HasSubstr("errorCode=\"0\""));
         EXPECT_EQ(status(tool.command("ban", {{"nickName", "b\r\nBan admin http: x\ty"}, {"msg", "bye"}})), "0");
         EXPECT_TRUE(victim.closedByPeer());
       },
       "Server-", "\tBan admin http: b\\r\\nBan admin http: x\\ty [127.0.0.2] by " + userEscaped + " [127.0.0.1]\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_THAT(server.logText(c.log), HasSubstr(c.line));
  }
  // Every line of every log is one stamped line, and no terminal control
  // reached any of them.
  static const std::regex stamped(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\t[^\r\n]*)");
  for (const char* prefix : {"Server-", "Error-", "Protocol-"}) {
    SCOPED_TRACE(prefix);
    std::string log = server.logText(prefix);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      ASSERT_FALSE(line.empty() || line.back() != '\r') << line;
      line.pop_back();
      EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    }
  }
}

}  // namespace
}  // namespace parlo::test
