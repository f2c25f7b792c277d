// The administration HTTP server over real HTTP: login and its refusals,
// sessions and their cookie, serverinfo, both restarts, ban, the white list,
// the login attempt limit shared with the socket and the file server's
// appstartinfo, the client list and the metrics page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "admin/AdminHttpServer.h"
#include "admin/SocketClients.h"
#include "support/AdminTool.h"
#include "support/HttpTestClient.h"
#include "support/RecordingHttpServer.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The server is a member of the fixture, and gtest builds a fresh fixture for each test, so
// sessions, bans and counted login tries do not pass from one test to the next. The fixtures
// derived from this one differ in the configuration texts they hand to the constructor.
class AdminHttpTest : public ::testing::Test {
 protected:
  // `admin` becomes the file admin.config beside the main configuration, while `extraSections`
  // goes into the main configuration itself. Both have defaults because gtest creates the fixture
  // without arguments.
  explicit AdminHttpTest(const std::string& admin = adminConfig(), const std::string& extraSections = kHttpSection)
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"false\"",
                          extraSections),
               "", {}, {{"admin.config", admin}, {"www/index.html", "hello"}}) {
    // The file server is started here by a call of its own. Without it httpPort() would ask for
    // the front of a port list that nothing has filled.
    server.startHttpServer();
  }

  // Both port helpers ask the module at the moment of the call, so a port bound by a later restart
  // is picked up. front() needs at least one bound port: call them while the server in question is
  // up.
  uint16_t adminPort() { return server.module().adminServer().boundPorts().front(); }
  uint16_t httpPort() { return server.module().httpPorts().front(); }
  std::string serverLog() {
    // The logs are closed on the server's main thread before the files are read, so the text is
    // taken after the close and not in the middle of a write. Logging goes on afterwards: a test
    // below calls this in a loop until a new line turns up.
    server.onMain([&] { server.module().log.closeAll(); });
    return server.home().readLogs("Server-");
  }
  // Logs in and enters a room, so the caller gets a client that counts as a room member. The
  // checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value. Hold the returned pointer for as long as the user is to stay connected.
  std::unique_ptr<WireClient> user(const std::string& nick, const std::string& room = "lobby") {
    auto c = std::make_unique<WireClient>(server.port());
    EXPECT_THAT(c->login(nick), HasSubstr("errorCode=\"0\""));
    EXPECT_THAT(c->roomLogin(room), HasSubstr("errorCode=\"0\""));
    return c;
  }
  // Waits until the socket server lists `n` connections (a connection is
  // listed once the server has taken it in, a moment after the connect).
  void awaitConnections(size_t n) {
    // Polls up to 500 times with 10 ms between, about five seconds. It waits for exactly `n` rows,
    // not for at least `n`, and gives up without a failure of its own: the caller's next check on
    // the count then reports the difference.
    for (int i = 0; i < 500 && admin::socketClientRows(server.module().socketParts()).size() != n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string socketAdminLogin(WireClient& c, const std::string& password) {
    // The password goes into the attribute as it is, without XML escaping, so pass text without
    // quotes, `&` or `<`. The answer is the next body to arrive; use a connection that has no
    // other message waiting to be read.
    c.send(wrap("<adminLogin user=\"root\" password=\"" + password + "\" sid=\"1\"/>"));
    return c.receiveBody();
  }
  // The file server's appstartinfo, from `sourceIp` when given.
  HttpReply appStartInfo(const std::string& user, const std::string& password, const std::string& sourceIp = "") {
    return httpCall(httpPort(), {"GET", "/?" + formEncode({{"action", "appstartinfo"}, {"user", user},
                                                           {"password", password}}),
                                 {}, "", sourceIp});
  }

  // Clients made in a test body are locals and are destroyed before the fixture, so the server
  // outlives them.
  TestServer server;
};

TEST_F(AdminHttpTest, ServerIsStartedOnceWithItsHeaderAndNoKeepAlive) {
  EXPECT_TRUE(server.module().adminServerActive());
  // Two connection elements with the same address and port bind one endpoint.
  EXPECT_EQ(server.module().adminServer().boundPorts().size(), 1u);
  // No login is needed for this check. A refused command is still an HTTP 200 with its error code
  // in the XML body, so the headers can be read from an anonymous request.
  HttpReply r = httpGet(adminPort(), "/?action=serverinfo");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Server"), "Web Parlo admin");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_THAT(r.header("Content-Type"), HasSubstr("text/xml"));
}

// Login over HTTP answers -27 for each kind of refusal, and the log tells them apart: 1001 for the
// wrong password, 1002 for the six-character one. The successful case stands first and clears the
// address's record, so the three refusals after it stay within the three tries an address has and
// none of them is a lock-out.
TEST_F(AdminHttpTest, LoginAnswersWithTheSidOrRefusesWith27) {
  struct Case {
    std::string user, password, code;
  };
  // A listed account with a six-character password is refused all the same.
  for (const Case& c : std::vector<Case>{{"root", "rootpass1", "0"},
                                         {"root", "wrongpass", "-27"},
                                         {"short", "six666", "-27"},
                                         {"", "", "-27"}}) {
    SCOPED_TRACE(c.user + "/" + c.password);
    AdminTool tool(adminPort());
    HttpReply r = tool.login(c.user, c.password);
    EXPECT_EQ(status(r), c.code);
    if (c.code == "0")
      EXPECT_EQ(r.body,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"0\" sid=\"7\"/></results>");
    else
      EXPECT_EQ(r.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"-27\"/></results>");
  }
  std::string log = serverLog();
  EXPECT_THAT(log, HasSubstr("\tLogin admin http refused: root [127.0.0.1] 1001\r\n"));
  EXPECT_THAT(log, HasSubstr("\tLogin admin http refused: short [127.0.0.1] 1002\r\n"));
  EXPECT_THAT(log, HasSubstr("\tLogin admin http: root [127.0.0.1]\r\n"));
  // The log names the user and the address of a failed login but must not hold the password that
  // was tried.
  EXPECT_THAT(log, Not(HasSubstr("wrongpass")));
  EXPECT_THAT(log, Not(HasSubstr("six666")));
}

TEST_F(AdminHttpTest, SessionCookieIsRandomHttpOnlyAndStrict) {
  // Neither request brings a cookie, so each starts a session of its own and the two identifiers
  // must differ. The 32 hexadecimal digits amount to 128 bits.
  HttpReply first = httpGet(adminPort(), "/");
  HttpReply second = httpGet(adminPort(), "/");
  std::string cookie = first.header("Set-Cookie");
  EXPECT_THAT(cookie, MatchesRegex("IDHTTPSESSIONID=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict"));
  EXPECT_NE(cookie, second.header("Set-Cookie"));
  // A request that brings its valid session gets no new cookie.
  AdminTool tool(adminPort());
  tool.login();
  EXPECT_EQ(tool.command("serverinfo").header("Set-Cookie"), "<none>");
}

// The codes show how far a command gets: -270 without a logged-in session, -1 for an unknown
// command in a logged-in one, 0 when it is carried out. A session belongs to its cookie and its
// source address together.
TEST_F(AdminHttpTest, CommandsNeedALoggedInSessionFromTheSameAddress) {
  AdminTool anonymous(adminPort());
  EXPECT_EQ(status(anonymous.command("serverinfo")), "-270");

  AdminTool tool(adminPort());
  ASSERT_EQ(status(tool.login()), "0");
  EXPECT_EQ(status(tool.command("serverinfo")), "0");
  EXPECT_EQ(status(tool.command("nosuchcommand")), "-1");
  // A failed login leaves the logged-in session as it was.
  EXPECT_EQ(status(tool.login("root", "wrongpass")), "-27");
  EXPECT_EQ(status(tool.command("serverinfo")), "0");

  // The same cookie from another address is not found: a fresh session.
  AdminTool elsewhere(adminPort(), "127.0.0.2");
  elsewhere.setCookie(tool.cookie());
  HttpReply r = elsewhere.command("serverinfo");
  EXPECT_EQ(status(r), "-270");
  EXPECT_THAT(r.header("Set-Cookie"), HasSubstr("IDHTTPSESSIONID="));

  // Each request starts the 20 idle seconds afresh; more than 20 end it.
  auto& sessions = server.module().adminServer().sessions();
  // The session clock is moved by hand, so the test does not wait. After 15 and 15 seconds the
  // session is 30 seconds old, yet no gap between requests is over 20, so it lives. The next gap
  // is 21 and ends it.
  sessions.advanceClock(std::chrono::seconds(15));
  EXPECT_EQ(status(tool.command("serverinfo")), "0");
  sessions.advanceClock(std::chrono::seconds(15));
  EXPECT_EQ(status(tool.command("serverinfo")), "0");
  sessions.advanceClock(std::chrono::seconds(21));
  r = tool.command("serverinfo");
  EXPECT_EQ(status(r), "-270");
  EXPECT_THAT(r.header("Set-Cookie"), HasSubstr("IDHTTPSESSIONID="));
  // The sweep takes ended sessions away.
  server.onMain([&] { sessions.advanceClock(std::chrono::seconds(21)); sessions.sweep(); });
  EXPECT_EQ(sessions.count(), 0u);
}

TEST_F(AdminHttpTest, ServerInfoListsEveryAttributeInOrder) {
  auto alice = user("alice");
  // This connection does not log in. It still counts as a client, which makes clientCount 2
  // together with alice, and awaitConnections is needed because the server lists it a moment after
  // the connect.
  WireClient idle(server.port());
  awaitConnections(2);
  AdminTool tool(adminPort());
  tool.login();
  HttpReply r = tool.command("serverinfo", {{"sid", "abc"}});
  // MatchesRegex has to match the whole body, so a new, missing or reordered attribute fails here.
  // Dates, times and memory are checked by their shape alone, and the `sid` sent with the command
  // must come back in the status.
  EXPECT_THAT(r.body,
              MatchesRegex("<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?><results><status errorCode=\"0\" "
                           "sid=\"abc\"/><data clientCount=\"2\" thread=\"2\" memory=\"[1-9][0-9]*\" "
                           "productName=\"Parlotron - Basic\" fileVersion=\"2.8.3.0\" protocolVersion=\"2.8\" "
                           "serverDate=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" serverTime=\"[0-9]{2}:[0-9]{2}:[0-9]{2}\" "
                           "startServerDate=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" "
                           "startServerTime=\"[0-9]{2}:[0-9]{2}:[0-9]{2}\" maxMsgLength=\"64\" /></results>"));
  // While the socket server is stopped: no limit, and the last start's time.
  server.stopSocketServer();
  r = tool.command("serverinfo");
  EXPECT_THAT(r.body, HasSubstr("clientCount=\"0\""));
  EXPECT_THAT(r.body, HasSubstr("maxMsgLength=\"0\""));
}

// A connection that has not logged in is listed as well, with its nickname, domain and room empty,
// so a reader of the list must accept rows without a name.
TEST_F(AdminHttpTest, ClientListAnswersTheConsoleFieldsForLoggedInSessionsOnly) {
  auto alice = user("alice");
  WireClient idle(server.port());
  awaitConnections(2);
  AdminTool anonymous(adminPort());
  EXPECT_EQ(status(anonymous.command("clientlist")), "-270");
  AdminTool tool(adminPort());
  tool.login();
  HttpReply r = tool.command("clientlist");
  EXPECT_THAT(r.body, HasSubstr("<data clientCount=\"2\">"));
  EXPECT_THAT(r.body, ContainsRegex("<client connectTime=\"[0-9]{2}:[0-9]{2}:[0-9]{2}\" host=\"127.0.0.1\" "
                                    "nickName=\"alice\" domain=\"demo\" room=\"lobby\" isAdmin=\"False\"/>"));
  EXPECT_THAT(r.body, HasSubstr("nickName=\"\" domain=\"\" room=\"\""));
}

TEST_F(AdminHttpTest, RestartSocketTellsClientsAndReadsTheConfigurationAgain) {
  auto alice = user("alice");
  AdminTool tool(adminPort());
  tool.login();
  // A domain added to the file exists after the restart.
  server.home().write("Parlo.config",
                      makeConfig(standardDomains() + "      <domain name=\"fresh\" password=\"pw\"/>\n", "",
                                 "isLogging=\"true\" isLoggingError=\"true\"", kHttpSection));
  EXPECT_EQ(status(tool.command("restartsocket", {{"sid", "r1"}})), "0");
  EXPECT_THAT(alice->receiveUntil("code=\"1\""), HasSubstr("<received action=\"disconnect\" code=\"1\""));
  EXPECT_TRUE(server.module().socketServerActive());
  // The port is asked for again after the restart and not kept from before, since the socket
  // server has bound its endpoints anew.
  uint16_t port = server.module().socketPorts().front();
  WireClient again(port);
  EXPECT_THAT(again.login("robert", "fresh", "pw"), HasSubstr("errorCode=\"0\""));
  std::string log = serverLog();
  // `[^\n]*` cannot cross a line end, so the start line must come directly after the stop line.
  // Any line written between the two would break the match.
  EXPECT_THAT(log, ContainsRegex("\tStop socket server\r\n[^\n]*\tStart socket server\r\n"));
}

TEST_F(AdminHttpTest, RestartHttpReadsTheConfigurationAgainAndFreesABannedAddress) {
  auto alice = user("alice");
  AdminTool tool(adminPort());
  tool.login();
  tool.command("ban", {{"nickName", "alice"}, {"msg", "bye"}});
  // The banned client's leave line is written on its connection's thread:
  // waited for, so that it cannot fall between the restart's two lines.
  for (int i = 0; i < 500 && serverLog().find("Disconnect: alice") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(httpGet(httpPort(), "/?action=echo1&a=1").body, HasSubstr("errorCode=\"-3\""));
  EXPECT_EQ(status(tool.command("restarthttp")), "0");
  EXPECT_TRUE(server.module().httpServerActive());
  EXPECT_EQ(httpGet(httpPort(), "/?action=echo1&a=1").body, "action=echo1\r\na=1");
  EXPECT_THAT(serverLog(), ContainsRegex("\tStop http server\r\n[^\n]*\tStart http server\r\n"));
}

TEST_F(AdminHttpTest, BanTellsTheClientAndRefusesItsAddressUntilTheNextLoad) {
  auto alice = user("alice");
  auto bob = user("robert");
  AdminTool tool(adminPort());
  tool.login();
  // The message is sent with characters that are special in XML. The client must get them escaped,
  // `rude &amp; &lt;loud&gt;`, or the text would break the message it is put into.
  EXPECT_EQ(status(tool.command("ban", {{"nickName", "alice"}, {"msg", "rude & <loud>"}})), "0");
  EXPECT_EQ(alice->receiveUntil("adminBan"), "<received action=\"adminBan\" sentFrom=\"admin\">rude &amp; "
                                             "&lt;loud&gt;</received>");
  EXPECT_TRUE(alice->closedByPeer());
  // robert is connected from the banned address as well but stays. The ban closes the named client
  // and turns away connections made after it, so he is still there to receive alice's leave
  // message.
  EXPECT_THAT(bob->receiveUntil("disconnect"), HasSubstr("<received action=\"disconnect\" sentFrom=\"alice\"/>"));
  // Refused on both servers.
  WireClient refused(server.port());
  EXPECT_TRUE(refused.closedByPeer());
  EXPECT_THAT(httpGet(httpPort(), "/?action=echo1").body, HasSubstr("errorCode=\"-3\""));
  EXPECT_THAT(serverLog(), HasSubstr("\tBan admin http: alice [127.0.0.1] by root [127.0.0.1]\r\n"));
  // The next start of the socket server reads the list afresh.
  server.stopSocketServer();
  server.startSocketServer();
  WireClient welcome(server.port());
  EXPECT_THAT(welcome.login("carol"), HasSubstr("errorCode=\"0\""));
}

TEST_F(AdminHttpTest, BanWithoutANickNameOrWithAnUnknownOneBansNobody) {
  // This client has an empty nickname. A ban without a nickName must not be taken as a match for
  // it, which is why it has to be connected while the bans are sent.
  WireClient notLoggedIn(server.port());
  auto alice = user("alice");
  AdminTool tool(adminPort());
  tool.login();
  for (auto fields : std::vector<std::vector<std::pair<std::string, std::string>>>{{}, {{"nickName", "nobody"}}}) {
    EXPECT_EQ(status(tool.command("ban", fields)), "0");
  }
  EXPECT_EQ(server.module().texts.get(&SharedTexts::blackList), "#");
  EXPECT_TRUE(notLoggedIn.silentFor(std::chrono::milliseconds(200)));
  EXPECT_FALSE(notLoggedIn.closedByPeer(std::chrono::milliseconds(10)));
  // Any answer to this login will do, whatever its error code: it shows that alice's connection is
  // still open and served.
  EXPECT_THAT(alice->login("alice2"), HasSubstr("action=\"login\""));
}

// The record belongs to the address and not to the connection, the user or the protocol. Here the
// tries go socket, HTTP, socket, which makes three, so the fourth is refused even with the right
// password. Over HTTP a lock-out looks like any other refusal, -27; the socket's answer and the
// log show it as 1004.
TEST_F(AdminHttpTest, LoginAttemptsCountOverTheSocketAndHttpTogether) {
  AdminTool tool(adminPort());
  WireClient first(server.port());
  EXPECT_THAT(socketAdminLogin(first, "wrongpass"), HasSubstr("errorCode=\"1001\""));
  EXPECT_EQ(status(tool.login("root", "wrongpass")), "-27");
  WireClient second(server.port());
  EXPECT_THAT(socketAdminLogin(second, "wrongpass"), HasSubstr("errorCode=\"1001\""));
  // The fourth attempt from the address is refused whatever it sends.
  EXPECT_EQ(status(tool.login()), "-27");
  WireClient third(server.port());
  EXPECT_THAT(socketAdminLogin(third, "rootpass1"), HasSubstr("errorCode=\"1004\""));
  EXPECT_THAT(serverLog(), HasSubstr("\tLogin admin http refused: root [127.0.0.1] 1004\r\n"));
  // The next socket server start clears the record.
  server.stopSocketServer();
  server.startSocketServer();
  // Two failures, then a success that takes the count back to none, then three failures. The try
  // after those is the fourth of the new count and gets 1004 although its password is right.
  EXPECT_EQ(status(tool.login("root", "wrongpass")), "-27");
  EXPECT_EQ(status(tool.login("root", "wrongpass")), "-27");
  // A success clears the address's record: three more tries.
  EXPECT_EQ(status(tool.login()), "0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(tool.login("root", "wrongpass")), "-27");
  WireClient fourth(server.port());
  EXPECT_THAT(socketAdminLogin(fourth, "rootpass1"), HasSubstr("errorCode=\"1004\""));
}

// appstartinfo checks an administrator password too: its tries count in the
// same record as the other two logins, and it is locked out with them.
TEST_F(AdminHttpTest, AppStartInfoTriesCountWithTheOtherAdministratorLogins) {
  // Success is an empty results element without a status, so it is compared as a whole body, while
  // refusals are read through status().
  const std::string started = "<?xml version=\"1.0\" encoding=\"utf-8\"?><results></results>";
  WireClient socket(server.port());
  EXPECT_EQ(status(appStartInfo("root", "wrongpass")), "1001");
  EXPECT_THAT(socketAdminLogin(socket, "wrongpass"), HasSubstr("errorCode=\"1001\""));
  // The third failure uses another user name and a password too short to be looked up, code 1002.
  // It counts all the same, since tries are kept by address. The line break in the name must
  // appear in the log as the visible characters \r\n, so that a user name cannot begin a log line
  // of its own.
  EXPECT_EQ(status(appStartInfo("ro\r\not", "short")), "1002");
  // The fourth try is refused whatever it sends, at every entrance.
  EXPECT_EQ(status(appStartInfo("root", "rootpass1")), "1004");
  EXPECT_THAT(socketAdminLogin(socket, "rootpass1"), HasSubstr("errorCode=\"1004\""));
  EXPECT_EQ(status(AdminTool(adminPort()).login()), "-27");
  // Another address has its own record.
  EXPECT_EQ(appStartInfo("root", "rootpass1", "127.0.0.2").body, started);
  std::string log = serverLog();
  for (const char* line : {"\tLogin admin appstartinfo refused: root [127.0.0.1] 1001\r\n",
                           "\tAdmin login failed: root [127.0.0.1] code 1001\r\n",
                           "\tLogin admin appstartinfo refused: ro\\r\\not [127.0.0.1] 1002\r\n",
                           "\tLogin admin appstartinfo refused: root [127.0.0.1] 1004\r\n",
                           "\tAdmin login locked out: [127.0.0.1] after 3 failed attempts\r\n",
                           "\tLogin admin appstartinfo: root [127.0.0.2]\r\n"})
    EXPECT_THAT(log, HasSubstr(line));
  // The lock-out is logged once, at the try that starts it.
  EXPECT_EQ(log.find("locked out"), log.rfind("locked out"));
  EXPECT_THAT(log, Not(HasSubstr("wrongpass")));
  EXPECT_THAT(log, Not(HasSubstr("rootpass1")));
  // The next socket server start clears the record; a success clears it too.
  server.stopSocketServer();
  server.startSocketServer();
  EXPECT_EQ(status(appStartInfo("root", "wrongpass")), "1001");
  EXPECT_EQ(appStartInfo("root", "rootpass1").body, started);
  // All three must answer 1001, which shows that the success cleared the failure before it. Had
  // that one still counted, the third try here would be the fourth in all and would answer 1004.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(appStartInfo("root", "wrongpass")), "1001");
  EXPECT_EQ(status(appStartInfo("root", "rootpass1")), "1004");
}

TEST_F(AdminHttpTest, PageIsServedAtUiWithoutAnAction) {
  HttpReply page = httpGet(adminPort(), "/ui/");
  EXPECT_THAT(page.header("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(page.header("Set-Cookie"), HasSubstr("IDHTTPSESSIONID="));
  EXPECT_THAT(page.header("Content-Security-Policy"), HasSubstr("default-src 'none'"));
  EXPECT_THAT(page.body, HasSubstr("<form id=\"loginForm\">"));
  // Nothing is fetched from elsewhere.
  EXPECT_THAT(page.body, Not(ContainsRegex("(src|href)=\"(https?:)?//")));
  // With an action the same path is a command.
  EXPECT_EQ(status(httpGet(adminPort(), "/ui/?action=serverinfo")), "-270");
  // Metrics are off without a token.
  EXPECT_EQ(httpGet(adminPort(), "/metrics").status, 404);
  // The browser's icon request starts no session that would replace its cookie.
  HttpReply icon = httpGet(adminPort(), "/favicon.ico");
  EXPECT_EQ(icon.status, 404);
  EXPECT_EQ(icon.header("Set-Cookie"), "<none>");
}

// A command with the tool's session cookie and headers of a browser's, by
// GET (the query string) or POST (a form body).
HttpReply browserCommand(uint16_t port, const AdminTool& tool, const std::string& method, const std::string& action,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  // The action is the one field sent, so a command that needs more, such as a ban with a nickname,
  // has to build its own HttpCall. The session cookie is added last to the call's own copy of the
  // headers, which leaves the caller's list as it was.
  std::string form = formEncode({{"action", action}});
  HttpCall call{method, method == "GET" ? "/?" + form : "/", headers, method == "GET" ? "" : form, ""};
  call.headers.emplace_back("Cookie", tool.cookie());
  return httpCall(port, call);
}

// Counts overlapping matches too, since each search starts one character after the last hit: "aa"
// is found twice in "aaa". `part` should not be empty, because an empty text is found at each
// position.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A state-changing command that a browser says comes from another origin is
// refused, by GET or POST; tools (no such headers) and the page's own origin
// go on, GET included.
TEST_F(AdminHttpTest, ACrossOriginRestartIsRefused) {
  auto alice = user("alice");
  AdminTool tool(adminPort());
  ASSERT_EQ(status(tool.login()), "0");
  // An origin is scheme, host and port together, so the port that the server bound has to be in it
  // for the request to count as the page's own.
  const std::string self = "http://127.0.0.1:" + std::to_string(adminPort());
  struct Case {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string code;
  };
  // The refused cases stand before the accepted ones. alice can be checked for silence only until
  // the first accepted restart disconnects her, so a new refused case belongs above the last two
  // rows. The session is logged in throughout, so -272 comes from the headers and not from a
  // missing login, which would be -270.
  const std::vector<Case> cases{
      {"GET", {{"Origin", "http://evil.example"}}, "-272"},
      {"POST", {{"Origin", "http://evil.example"}}, "-272"},
      {"POST", {{"Origin", "null"}}, "-272"},
      {"GET", {{"Referer", "http://evil.example/page.html"}}, "-272"},
      // A top-level navigation under "no-referrer" carries neither header.
      {"GET", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}}, "-272"},
      {"GET", {{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "navigate"}}, "-272"},
      {"POST", {{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}}, "0"},
      {"GET", {}, "0"},
  };
  size_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + (c.headers.empty() ? "" : " " + c.headers.front().second));
    EXPECT_EQ(status(browserCommand(adminPort(), tool, c.method, "restartsocket", c.headers)), c.code);
    if (c.code == "0") ++accepted;
    // Until the first accepted restart alice stays connected and is told nothing.
    if (accepted == 0) {
      EXPECT_TRUE(alice->silentFor(std::chrono::milliseconds(50)));
    }
  }
  std::string log = serverLog();
  // One start line comes from the fixture's own start and one from each accepted restart, here 1 +
  // 2 = 3. A refused command that restarted the server all the same would raise the count.
  EXPECT_EQ(occurrences(log, "\tStart socket server\r\n"), 1 + accepted);
  EXPECT_THAT(log, HasSubstr("\tAdmin http cross-site refused: restartsocket [127.0.0.1] Origin: http://evil.example\r\n"));
  EXPECT_THAT(log, HasSubstr("\tAdmin http cross-site refused: restartsocket [127.0.0.1] Sec-Fetch-Site: cross-site\r\n"));
  // Reads change nothing and stay open to any origin (a browser keeps the answer from the other page).
  EXPECT_EQ(status(browserCommand(adminPort(), tool, "GET", "serverinfo", {{"Origin", "http://evil.example"}})), "0");
  // Logging in and out are refused from elsewhere too.
  for (const char* action : {"login", "logout", "ban", "restarthttp", "adminmsg"})
    EXPECT_EQ(status(browserCommand(adminPort(), tool, "POST", action, {{"Origin", "http://evil.example"}})), "-272")
        << action;
  EXPECT_EQ(status(tool.command("serverinfo")), "0");
  // A link elsewhere gets no cookie that would replace the browser's session.
  for (const char* site : {"cross-site", "same-origin"}) {
    HttpReply r = httpCall(adminPort(), HttpCall{"GET", "/ui/", {{"Sec-Fetch-Site", site}}, "", ""});
    // Compares two yes-or-no values: the cookie must be absent for "cross-site" and present for
    // "same-origin".
    EXPECT_EQ(r.header("Set-Cookie") == "<none>", std::string(site) == "cross-site") << site;
  }
}

TEST_F(AdminHttpTest, ALoginRenewsTheSessionCookie) {
  AdminTool tool(adminPort());
  // Even a refused command starts a session and hands out its cookie, which the tool keeps. This
  // gives the test an identifier known before the login, to be compared with the one that the
  // login sets.
  EXPECT_EQ(status(tool.command("serverinfo")), "-270");
  const std::string planted = tool.cookie();
  ASSERT_THAT(planted, MatchesRegex("IDHTTPSESSIONID=[0-9a-f]{32}"));
  HttpReply r = tool.login();
  EXPECT_EQ(status(r), "0");
  EXPECT_THAT(r.header("Set-Cookie"), MatchesRegex("IDHTTPSESSIONID=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict"));
  EXPECT_NE(tool.cookie(), planted);
  EXPECT_EQ(status(tool.command("serverinfo")), "0");
  // Whoever knew the identifier before the login is not logged in.
  AdminTool fixer(adminPort());
  fixer.setCookie(planted);
  EXPECT_EQ(status(fixer.command("serverinfo")), "-270");
}

TEST_F(AdminHttpTest, LogOutEndsTheSessionAndClearsTheCookie) {
  AdminTool tool(adminPort());
  ASSERT_EQ(status(tool.login()), "0");
  const std::string loggedIn = tool.cookie();
  HttpReply r = tool.command("logout", {{"sid", "9"}});
  EXPECT_EQ(r.body, "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"0\" sid=\"9\"/></results>");
  // `Max-Age=0` makes a browser drop the cookie at once. Path has to be the one it was set with,
  // or the browser would keep the old cookie beside it.
  EXPECT_EQ(r.header("Set-Cookie"), "IDHTTPSESSIONID=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  // The old cookie is put back by hand to show that the session has ended on the server, and not
  // merely that the client has forgotten its identifier.
  tool.setCookie(loggedIn);
  EXPECT_EQ(status(tool.command("serverinfo")), "-270");
}

TEST_F(AdminHttpTest, RoomListCountsTheMembersOfEachDomainsRooms) {
  auto alice = user("alice");
  auto bob = user("robert");
  auto carol = user("carol", "games");
  WireClient olga(server.port());
  EXPECT_THAT(olga.login("olga", "other", "pw"), HasSubstr("errorCode=\"0\""));
  EXPECT_THAT(olga.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  WireClient notLoggedIn(server.port());
  AdminTool tool(adminPort());
  EXPECT_EQ(status(tool.command("roomlist")), "-270");
  tool.login();
  // alice and robert are the two in demo's lobby, carol the one in games, and olga the one in the
  // other domain's lobby, which is counted apart although the room name is the same. Rooms without
  // members and private rooms are listed, and the connection that is not logged in counts nowhere.
  EXPECT_EQ(tool.command("roomlist", {{"sid", "rl"}}).body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"0\" sid=\"rl\"/>"
            "<data domainCount=\"2\">"
            "<domain name=\"demo\" roomCount=\"3\"><room name=\"lobby\" isPrivate=\"False\" members=\"2\"/>"
            "<room name=\"games\" isPrivate=\"False\" members=\"1\"/>"
            "<room name=\"backstage\" isPrivate=\"True\" members=\"0\"/></domain>"
            "<domain name=\"other\" roomCount=\"1\"><room name=\"lobby\" isPrivate=\"False\" members=\"1\"/></domain>"
            "</data></results>");
}

TEST_F(AdminHttpTest, AdminMsgReachesItsAudienceAndRefusesAnIncompleteMessage) {
  auto alice = user("alice");
  auto carol = user("carol", "games");
  WireClient olga(server.port());
  EXPECT_THAT(olga.login("olga", "other", "pw"), HasSubstr("errorCode=\"0\""));
  EXPECT_THAT(olga.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  AdminTool tool(adminPort());
  EXPECT_EQ(status(tool.command("adminmsg", {{"who", "all"}, {"msg", "hi"}})), "-270");
  tool.login();
  struct Case {
    std::string who, sendTo, msg, code, recipients;
    std::vector<WireClient*> reached;
  };
  // The first three rows are refused: no audience, a room audience without a room, and no text.
  // "all" needs no sendTo. "room" goes by name across domains, so "lobby" reaches alice in demo
  // and olga in other. A user who is not there is no error: code 0 with 0 recipients.
  const std::vector<Case> cases{
      {"", "", "hi", "1010", "", {}},
      {"room", "", "hi", "1011", "", {}},
      {"all", "", "", "1012", "", {}},
      {"all", "", "to all & <everyone>", "0", "3", {alice.get(), carol.get(), &olga}},
      {"domain", "demo", "to demo", "0", "2", {alice.get(), carol.get()}},
      {"room", "lobby", "to every lobby", "0", "2", {alice.get(), &olga}},
      {"user", "carol", "to carol", "0", "1", {carol.get()}},
      {"user", "nobody", "to nobody", "0", "0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who + " " + c.sendTo + " " + c.msg);
    HttpReply r = tool.command("adminmsg", {{"who", c.who}, {"sendTo", c.sendTo}, {"msg", c.msg}});
    EXPECT_EQ(status(r), c.code);
    if (c.code == "0") {
      EXPECT_THAT(r.body, HasSubstr("<data recipients=\"" + c.recipients + "\"/>"));
    }
    std::string escaped = c.msg == "to all & <everyone>" ? "to all &amp; &lt;everyone&gt;" : c.msg;
    // Each client is checked in each case. Those reached must take their message out of the
    // connection here, or it would still be waiting in the next case and spoil the silence
    // expected there. In the refused cases all three must stay silent.
    for (WireClient* client : {alice.get(), carol.get(), &olga}) {
      bool reached = std::find(c.reached.begin(), c.reached.end(), client) != c.reached.end();
      if (reached)
        EXPECT_EQ(client->receiveUntil("adminMsg"),
                  "<received action=\"adminMsg\" sentFrom=\"admin\"><data>" + escaped + "</data></received>");
      else
        EXPECT_TRUE(client->silentFor(std::chrono::milliseconds(50)));
    }
  }
  EXPECT_THAT(serverLog(), HasSubstr("\tMessage admin http: domain demo to 2 by root [127.0.0.1]\r\n"));
}

// Adds one allowed origin to the administration configuration. It matches neither the host nor the
// port that the tests connect to, so a request bearing it can pass only through this list.
class AdminHttpAllowedOriginTest : public AdminHttpTest {
 protected:
  AdminHttpAllowedOriginTest()
      : AdminHttpTest(adminConfig("", "  <allowed-origins>\n    <origin>https://admin.example.org</origin>\n"
                                      "  </allowed-origins>\n")) {}
};

// Behind a proxy the Host header names the proxy's upstream, not the page:
// the allowed origins are taken whatever the host says.
TEST_F(AdminHttpAllowedOriginTest, AnAllowedOriginIsTakenBehindARewrittenHost) {
  auto alice = user("alice");
  AdminTool tool(adminPort());
  ASSERT_EQ(status(tool.login()), "0");
  // Sharing the parent domain example.org with the allowed origin is not enough: this one is
  // refused, and alice is not banned by it.
  EXPECT_EQ(status(browserCommand(adminPort(), tool, "POST", "ban", {{"Origin", "https://evil.example.org"}})), "-272");
  HttpCall call{"POST", "/", {{"Origin", "https://admin.example.org"}, {"Cookie", tool.cookie()}},
                formEncode({{"action", "ban"}, {"nickName", "alice"}, {"msg", "bye"}}), ""};
  EXPECT_EQ(status(httpCall(adminPort(), call)), "0");
  EXPECT_THAT(alice->receiveUntil("adminBan"), HasSubstr("bye"));
}

// Endpoints on addresses the host does not have are skipped; without
// admin.config nothing listens.
TEST(AdminHttpEndpointTest, OnlyTheHostsOwnAddressesAreBound) {
  std::string foreign = adminConfig("", "");
  foreign.replace(foreign.find("<connections>"), 13, "<connections>\n    <connection ip=\"192.0.2.77\" port=\"0\"/>");
  TestServer withForeign(makeConfig(standardDomains()), "", {}, {{"admin.config", foreign}});
  EXPECT_TRUE(withForeign.module().adminServerActive());
  EXPECT_EQ(withForeign.module().adminServer().boundPorts().size(), 1u);
  TestServer without(makeConfig(standardDomains()));
  EXPECT_FALSE(without.module().adminServerActive());
}

// Restarts tell the master servers as the console's would: a stop notice,
// then a start notice with the endpoints bound.
TEST(AdminHttpNoticeTest, RestartsSendTheStopAndStartNoticesInOrder) {
  // The recording server comes first because its URL goes into the configuration. Being declared
  // earlier, it is also destroyed later, so it is still there when the other server shuts down.
  RecordingHttpServer master;
  TestServer server(makeConfig(standardDomains(), "", "isLogging=\"true\"",
                               "  <master-server><server>" + master.url() + "</server></master-server>\n" + kHttpSection),
                    "", {}, {{"admin.config", adminConfig()}});
  server.startHttpServer();
  // The start notices of the socket and the file server must have arrived before the restarts
  // begin, or the order compared at the end would not be settled. Each restart then adds a stop
  // and a start: 2 + 2 × 2 = 6.
  ASSERT_TRUE(master.waitForRequests(2));
  AdminTool tool(server.module().adminServer().boundPorts().front());
  ASSERT_EQ(status(tool.login()), "0");
  EXPECT_EQ(status(tool.command("restartsocket")), "0");
  EXPECT_EQ(status(tool.command("restarthttp")), "0");
  ASSERT_TRUE(master.waitForRequests(6));
  std::vector<std::string> notices;
  for (auto& r : master.requests()) {
    std::map<std::string, std::string> f;
    for (auto& [name, value] : r.fields()) f[name] = value;
    notices.push_back(f["state"] + " " + f["type"]);
  }
  EXPECT_EQ(notices, (std::vector<std::string>{"start socket", "start http", "stop socket", "start socket",
                                               "stop http", "start http"}));
}

// The same address is listed twice: in admin.config for the administration server, and in the main
// configuration for the socket and file servers. The tests can thus compare how each side treats
// an identical list.
class AdminHttpWhiteListTest : public AdminHttpTest {
 protected:
  // "#127.0.0.2#" is 11 characters: in force here, not on the other servers.
  AdminHttpWhiteListTest()
      : AdminHttpTest(adminConfig("<ip>127.0.0.2</ip>"),
                      kHttpSection + "  <white-list><ip>127.0.0.2</ip></white-list>\n") {}
};

TEST_F(AdminHttpWhiteListTest, AnyListedAddressPutsTheAdminListInForce) {
  // Closed at accept: no answer at all.
  HttpReply refused = httpGet(adminPort(), "/?action=login&user=root&password=rootpass1");
  // `ok` is false when no HTTP answer came at all, which differs from a refusal that carries a
  // status. The right password in the request makes no difference.
  EXPECT_FALSE(refused.ok);
  AdminTool allowed(adminPort(), "127.0.0.2");
  EXPECT_EQ(status(allowed.login()), "0");
  // The socket and file servers keep the longer-than-15 rule, and say so.
  WireClient c(server.port());
  EXPECT_THAT(c.login("alice"), HasSubstr("errorCode=\"0\""));
  EXPECT_EQ(httpGet(httpPort(), "/?action=echo1").body, "action=echo1");
  std::string log = serverLog();
  EXPECT_THAT(log, HasSubstr("\tHttp disconnect white-list admin: 127.0.0.1\r\n"));
  EXPECT_THAT(log, HasSubstr("\tWhite list not in force on the socket server (15 characters or fewer): #127.0.0.2#\r\n"));
  EXPECT_THAT(log, HasSubstr("\tWhite list not in force on the http server (15 characters or fewer): #127.0.0.2#\r\n"));
}

// appstartinfo is an administrator entrance over HTTP: the admin white list
// refuses it before any password is looked at, so no try is counted.
TEST_F(AdminHttpWhiteListTest, AppStartInfoObeysTheAdminWhiteList) {
  // Five tries are more than the three an address has, yet each answers -4 and none 1004. The
  // socket login from the same address afterwards succeeds, which shows both that nothing was
  // counted and that this list does not apply to administrator logins over the socket.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(appStartInfo("root", "rootpass1").body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"-4\"/></results>");
  EXPECT_EQ(appStartInfo("root", "rootpass1", "127.0.0.2").body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><results></results>");
  WireClient c(server.port());
  EXPECT_THAT(socketAdminLogin(c, "rootpass1"), HasSubstr("errorCode=\"0\""));
  std::string log = serverLog();
  EXPECT_THAT(log, HasSubstr("\tLogin admin appstartinfo white-list: 127.0.0.1\r\n"));
  EXPECT_THAT(log, Not(HasSubstr("Login admin appstartinfo refused")));
}

class AdminHttpMetricsTest : public AdminHttpTest {
 protected:
  AdminHttpMetricsTest() : AdminHttpTest(adminConfig("", "  <metrics token=\"s3cret-token\"/>\n")) {}
};

TEST_F(AdminHttpMetricsTest, MetricsNeedTheBearerTokenAndParse) {
  // A missing header, a wrong token, the right token under another scheme, and the right token
  // with one character more. The last shows that the whole token is compared and not just its
  // beginning. With a token configured the refusal is 401; without one the page answers 404.
  for (auto& header : std::vector<std::string>{"", "Bearer wrong", "Basic s3cret-token", "Bearer s3cret-token2"}) {
    HttpCall call{"GET", "/metrics", {}, "", ""};
    if (!header.empty()) call.headers.emplace_back("Authorization", header);
    HttpReply r = httpCall(adminPort(), call);
    EXPECT_EQ(r.status, 401) << header;
    EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer");
  }
  auto alice = user("alice");
  auto bob = user("robert");
  // alice is made to wait for robert's message before the metrics are read, so it is in the
  // counters. Received are then at least two logins, two room logins and this message, five in
  // all; sent are at least the four answers and the copy to alice, five again.
  bob->send(wrap("<roomMsg sid=\"3\"><data>hi</data></roomMsg>"));
  alice->receiveUntil("roomMsg");
  HttpReply r = httpCall(adminPort(), HttpCall{"GET", "/metrics", {{"Authorization", "Bearer s3cret-token"}}, "", ""});
  ASSERT_EQ(r.status, 200);
  EXPECT_THAT(r.header("Content-Type"), HasSubstr("text/plain; version=0.0.4"));
  std::map<std::string, double> values;
  std::istringstream lines(r.body);
  // Group 1 is the name with its label, if there is one, and group 3 the number, so
  // `parlo_server_up{server="socket"} 1` is stored under its full labelled name. Any line that is
  // neither a HELP or TYPE comment nor of this form ends the test.
  static const std::regex sample("([a-z_]+(\\{[a-z]+=\"[a-z]+\"\\})?) ([0-9]+(\\.[0-9]+)?)");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
    values[m[1].str()] = std::stod(m[3].str());
  }
  EXPECT_EQ(values["parlo_connections"], 2);
  EXPECT_EQ(values["parlo_logged_in_users"], 2);
  EXPECT_GE(values["parlo_messages_received_total"], 5);
  EXPECT_GE(values["parlo_messages_sent_total"], 5);
  EXPECT_GT(values["parlo_received_bytes_total"], 0);
  EXPECT_GT(values["parlo_sent_bytes_total"], 0);
  EXPECT_EQ(values["parlo_send_queue_drops_total"], 0);
  // Empty rooms count too: three in the domain demo and one in the domain other.
  EXPECT_EQ(values["parlo_rooms"], 4);
  EXPECT_GE(values["parlo_variables"], 1);
  // The number of waiting log lines depends on the moment, so the check is for the name being
  // present and not for a value.
  EXPECT_TRUE(values.count("parlo_log_lines_queued"));
  EXPECT_EQ(values["parlo_server_up{server=\"socket\"}"], 1);
  EXPECT_EQ(values["parlo_server_up{server=\"http\"}"], 1);
  EXPECT_EQ(values["parlo_server_up{server=\"admin\"}"], 1);
}

class AdminHttpMetricsWhiteListTest : public AdminHttpTest {
 protected:
  AdminHttpMetricsWhiteListTest()
      : AdminHttpTest(adminConfig("<ip>127.0.0.2</ip>", "  <metrics token=\"s3cret-token\"/>\n")) {}
};

// The same call with the valid token is sent twice, and only its source address changes: the token
// does not open the page to an address outside the list.
TEST_F(AdminHttpMetricsWhiteListTest, TheWhiteListAppliesToMetrics) {
  HttpCall call{"GET", "/metrics", {{"Authorization", "Bearer s3cret-token"}}, "", ""};
  EXPECT_FALSE(httpCall(adminPort(), call).ok);  // closed at accept
  call.sourceIp = "127.0.0.2";
  EXPECT_THAT(httpCall(adminPort(), call).body, HasSubstr("parlo_connections "));
}

}  // namespace
}  // namespace parlo::test
