// The HTTP file server's commands over real HTTP: files of the get commands
// and their refusals, folder authentication, the echoes, the policy, the
// started programs, runapp, the bridge start, the socket-side commands and
// the address lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the whole answer body for a code, so comparisons against it check the XML declaration and
// spacing too; status(11) ends in errorCode="11"/></results>.
std::string status(int code) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"" + std::to_string(code) +
         "\"/></results>";
}

// The one account of the fixture's admin.config; the appstartinfo cases sign in with it.
const std::string kAdminConfig =
    R"(<adminConfig><admins><admin user="root" password="rootpass1"/></admins></adminConfig>)";
// Lines end in a bare \n on purpose: the policy test expects the server to send them back with
// \r\n.
const std::string kPolicy =
    "<cross-domain-policy>\n<allow-access-from domain=\"*\" to-ports=\"*\"/>\n</cross-domain-policy>\n";

// Waits for a file some started program writes.
std::string waitForFile(const fs::path& path) {
  // Polls every 10 ms for about five seconds. A file that exists but is still empty makes getline
  // fail and is tried again; a first line that is blank returns "".
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    std::string line;
    if (in && std::getline(in, line)) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Differs from "", which callers expect from a program started without arguments, so a program
  // that never ran cannot pass for one.
  return "<nothing>";
}

// Runs one server per test with its HTTP side already started. Subclasses differ only in the
// attributes they hand to the constructor, and the default arguments let a subclass without a
// constructor be used by TEST_F.
class HttpServerFixture : public ::testing::Test {
 protected:
  explicit HttpServerFixture(const std::string& httpAttributes = "maxDocLength=\"64\"",
                             const std::string& extraSections = "")
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"true\"",
                          extraSections + httpSection(httpAttributes)),
               kPolicy, {}, {{"admin.config", kAdminConfig}}) {
    // The folder is made here because some tests create links and folders directly under www
    // without going through put().
    fs::create_directories(server.home().path() / "www");
    server.startHttpServer();
  }
  // Adds no encoding of its own: tests write escapes such as %20 or %5C into the target
  // themselves.
  HttpReply get(const std::string& target) { return httpGet(server.httpPort(), target); }
  // The name is relative to www and may contain folders, as in "sub/b.xml".
  void put(const std::string& name, const std::string& content) { server.home().write("www/" + name, content); }

  // Declared in the base class, so it is up and serving before a subclass constructor's body runs.
  TestServer server;
};

class HttpCommandsTest : public HttpServerFixture {};

TEST_F(HttpCommandsTest, EachGetCommandServesItsExtensionsWithItsContentType) {
  // getmpeg is tried with .mpg only; the next test shows that .mpeg is refused. page.HTML shows
  // that the extension matches in any case.
  struct Case {
    const char* action;
    const char* file;
    const char* type;
  } cases[] = {
      {"getxml", "a.xml", "text/xml"},
      {"gettxt", "a.txt", "text/plain"},
      {"getcss", "a.css", "text/css"},
      {"gethtm", "a.htm", "text/html"},
      {"gethtm", "page.HTML", "text/html"},
      {"getjpg", "a.jpg", "image/jpeg"},
      {"getjpg", "a.jpeg", "image/jpeg"},
      {"getgif", "a.gif", "image/gif"},
      {"getpng", "a.png", "image/png"},
      {"getdir", "a.dir", "application/x-director"},
      {"getdxr", "a.dxr", "application/x-director"},
      {"getdcr", "a.dcr", "application/x-director"},
      {"getcst", "a.cst", "application/x-director"},
      {"getcxt", "a.cxt", "application/x-director"},
      {"getswf", "a.swf", "application/x-shockwave-flash"},
      {"getflv", "a.flv", "video/x-flv"},
      {"getmp3", "a.mp3", "audio/mpeg3"},
      {"getavi", "a.avi", "video/avi"},
      {"getmpeg", "a.mpg", "video/mpeg"},
      {"getrtf", "a.rtf", "application/rtf"},
      {"getzip", "a.zip", "application/zip"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.file);
    // The length 2 is needed because a plain literal would end at its zero byte. The zero and 0xff
    // show that even the text types are sent byte for byte.
    std::string content = std::string("content of ") + c.file + std::string("\0\xff", 2);
    put(c.file, content);
    HttpReply r = get(std::string("/?action=") + c.action + "&file=" + c.file);
    // Ends the test on a failed exchange, since the checks below would only repeat that failure.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.body, content);
    EXPECT_EQ(r.header("Content-Disposition"), std::string("attachment; filename=\"") + c.file + "\"");
    EXPECT_EQ(r.header("Server"), "Web Parlo");
    EXPECT_EQ(r.header("Connection"), "close");
  }
}

// Code 11 answers a name that leads to no file the server will give out, code 12 an existing file
// whose extension does not belong to the action.
TEST_F(HttpCommandsTest, GetCommandsRefuseWithTheirCodes) {
  // This file and clip.mpeg must exist: if they were missing, 12 could not be told from the 11 of
  // a missing file.
  put("a.css", "css");
  put("clip.mpeg", "mpeg");
  put("in.xml", "<in/>");
  // Lies one level above www, so "../outside.xml" and the link below point at a real file and the
  // 11 comes from the path being refused, not from absence.
  server.home().write("outside.xml", "<secret/>");
  fs::create_symlink(server.home().path() / "outside.xml", server.home().path() / "www/link.xml");
  // Makes "sub/../.." a path that resolves on disk, and serves as the row that asks for a folder
  // instead of a file.
  fs::create_directories(server.home().path() / "www/sub");
  struct Case {
    std::string target;
    int code;
  } cases[] = {
      {"/?action=getxml&file=missing.xml", 11},
      {"/?action=getxml&file=../outside.xml", 11},
      {"/?action=getxml&file=sub/../../outside.xml", 11},
      {"/?action=getxml&file=..%5Coutside.xml", 11},
      {"/?action=getxml&file=" + (server.home().path() / "outside.xml").string(), 11},
      {"/?action=getxml&file=c:/outside.xml", 11},
      {"/?action=getxml&file=link.xml", 11},
      {"/?action=getxml&file=sub", 11},
      {"/?action=getxml", 11},
      {"/?action=gettxt&file=a.css", 12},
      {"/?action=getmpeg&file=clip.mpeg", 12},
      {"/?action=getxml&file=a.css", 12},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply r = get(c.target);
    // The refusal is XML even where the action, such as gettxt, would have answered with another
    // type.
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.body, status(c.code));
  }
  // Any ".." segment refuses, even one that stays inside the root.
  EXPECT_EQ(get("/?action=getxml&file=sub/../in.xml").body, status(11));
  // A leading "." and a doubled slash do not hide the ".." segment.
  EXPECT_EQ(get("/?action=getxml&file=./sub//../in.xml").body, status(11));
  // A "." segment alone is accepted, so it is ".." that causes the two refusals above.
  EXPECT_EQ(get("/?action=getxml&file=./in.xml").body, "<in/>");
}

// Symbolic links are followed as long as the file they lead to is inside
// the root; the root itself may be reached through a link.
class HttpLinkedRootTest : public HttpServerFixture {
 protected:
  // The root is a relative name, found in the server's home folder, where the body creates it.
  HttpLinkedRootTest() : HttpServerFixture("maxDocLength=\"64\" root=\"site\"") {
    // The target "www" is relative to the link's own folder. The base constructor has already
    // started the server, so this also relies on the root being resolved after the start.
    fs::create_directory_symlink("www", server.home().path() / "site");
  }
};

// Each link is judged by where it ends: the same request form answers with the content inside the
// root and with 11 outside it.
TEST_F(HttpLinkedRootTest, LinksServeOnlyWhatIsInsideTheRoot) {
  const fs::path home = server.home().path();
  put("in.xml", "<in/>");
  put("sub/b.xml", "<b/>");
  server.home().write("outside/c.xml", "<c/>");
  fs::create_symlink("in.xml", home / "www/same.xml");
  // Requested below as mixed.xml, so the lookup without regard to case must find a link as well as
  // a plain file.
  fs::create_symlink("sub/b.xml", home / "www/Mixed.xml");
  fs::create_symlink(home / "www/sub/b.xml", home / "www/absolute.xml");
  fs::create_directory_symlink("sub", home / "www/folder");
  // Here the folder is the link and c.xml an ordinary file behind it, so checking only the last
  // path component for a link would miss it.
  fs::create_directory_symlink(home / "outside", home / "www/away");
  fs::create_symlink("../outside/c.xml", home / "www/up.xml");
  // Its target is never created; a link to nothing answers like a missing file.
  fs::create_symlink("missing.xml", home / "www/dangling.xml");
  ::mkfifo((home / "www/pipe.xml").c_str(), 0600);
  // pipe.xml is a FIFO without a writer. An ordinary blocking open for reading would wait on it
  // forever, so its 11 also shows that the request does not hang. "folder" is refused because it
  // leads to a directory.
  struct Case {
    std::string file;
    std::string body;
  } cases[] = {
      {"in.xml", "<in/>"},
      {"sub/b.xml", "<b/>"},
      {"same.xml", "<in/>"},
      {"absolute.xml", "<b/>"},
      {"folder/b.xml", "<b/>"},
      {"mixed.xml", "<b/>"},
      {"away/c.xml", status(11)},
      {"up.xml", status(11)},
      {"dangling.xml", status(11)},
      {"folder", status(11)},
      {"pipe.xml", status(11)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(get("/?action=getxml&file=" + c.file).body, c.body);
  }
}

TEST_F(HttpCommandsTest, ActionsAndFileNamesMatchWithoutRegardToCase) {
  put("Data/Info.XML", "<info/>");
  // Together with the next file this needs a file system that tells case apart. EXACT.XML is
  // lower-cased to exact.xml, which exists as written, so this content is served and not <upper/>.
  put("exact.xml", "<lower/>");
  put("EXACT.xml", "<upper/>");
  // The second target also changes the case of the parameter names, not only of their values.
  for (const char* target : {"/?action=GetXml&file=Data/Info.XML", "/?ACTION=GETXML&FILE=data/info.xml",
                             "/?action=getXML&file=DATA/INFO.xml"}) {
    SCOPED_TRACE(target);
    HttpReply r = get(target);
    EXPECT_EQ(r.body, "<info/>");
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
  }
  // The lower-cased name is looked up exactly first.
  EXPECT_EQ(get("/?action=getxml&file=EXACT.XML").body, "<lower/>");
}

TEST_F(HttpCommandsTest, UnknownOrMissingActionsAnswerMinusOne) {
  // "/breeze" without its final slash is not the bridge's document, and a get command with an
  // unknown type is an unknown action like any other. The HTTP status stays 200; the failure is in
  // the body.
  for (const char* target : {"/", "/?action=nothing", "/?action=", "/breeze", "/x/?action=getfoo"}) {
    SCOPED_TRACE(target);
    HttpReply r = get(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.body, status(-1));
  }
}

TEST_F(HttpCommandsTest, EchoesListTheParametersInOrder) {
  HttpReply one = get("/?action=echo1&a=1&b=x%20y");
  EXPECT_EQ(one.header("Content-Type"), "text/plain");
  // Values come back decoded, with \r\n between the pairs and none after the last.
  EXPECT_EQ(one.body, "action=echo1\r\na=1\r\nb=x y");
  EXPECT_EQ(get("/?action=echo2&a=1&b=x%20y").body, "action=echo2&a=1&b=x y");
  // A form body comes before the query string.
  HttpReply posted =
      httpRequest(server.httpPort(), "POST", "/?q=3", "action=echo2&p=%26", "application/x-www-form-urlencoded");
  // The %26 is decoded to "&" and not encoded again on output: "p=&", the separator "&" and "q=3"
  // join to "p=&&q=3".
  EXPECT_EQ(posted.body, "action=echo2&p=&&q=3");
  // Another body is not read as parameters.
  HttpReply other = httpRequest(server.httpPort(), "POST", "/?action=echo1", "x=1", "text/plain");
  // The body is text/plain, so x=1 is dropped and only the query string is listed.
  EXPECT_EQ(other.body, "action=echo1");
}

TEST_F(HttpCommandsTest, MethodsOtherThanGetPostAndHeadGetAnEmptyAnswer) {
  put("a.xml", "<a/>");
  HttpReply head = httpRequest(server.httpPort(), "HEAD", "/?action=getxml&file=a.xml");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), "text/xml");
  EXPECT_EQ(head.body, "");
  for (const char* method : {"DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    // With GET this target answers "action=echo1", so the empty body is due to the method.
    HttpReply r = httpRequest(server.httpPort(), method, "/?action=echo1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Server"), "Web Parlo");
  }
}

TEST_F(HttpCommandsTest, PolicyAndStartedProgramsForAdministrators) {
  HttpReply policy = get("/?action=cross-domain-policy");
  EXPECT_EQ(policy.header("Content-Type"), "text/xml");
  // Each \n of kPolicy arrives as \r\n.
  EXPECT_EQ(policy.body,
            "<cross-domain-policy>\r\n<allow-access-from domain=\"*\" to-ports=\"*\"/>\r\n</cross-domain-policy>\r\n");
  // The right password gives an empty list because this test has started no program. The refusals
  // differ: 1001 for a wrong password, 1002 for the five-character one, 1003 for none.
  struct Case {
    std::string query;
    std::string body;
  } cases[] = {
      {"&user=root&password=rootpass1", "<?xml version=\"1.0\" encoding=\"utf-8\"?><results></results>"},
      {"&user=root&password=wrongpass", status(1001)},
      {"&user=root&password=short", status(1002)},
      {"&user=root", status(1003)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.query);
    HttpReply r = get("/?action=appstartinfo" + c.query);
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.body, c.body);
  }
}

// The order of steps matters: the bridge program is absent at first, so a correct password gives
// status=1, and status=0 only after the copy below. A wrong or missing password gives status=2.
TEST_F(HttpCommandsTest, BridgeStartAnswersOnlyOnItsDocument) {
  EXPECT_EQ(get("/breeze/?passw=wrong").body, "status=2");
  EXPECT_EQ(get("/breeze/").body, "status=2");
  // The document name matches in any case, and an action that no command claims does not stop the
  // bridge step.
  EXPECT_EQ(get("/BREEZE/?passw=Hqv31MZN&action=other").body, "status=1");
  // A command of its own still answers on that document.
  EXPECT_EQ(get("/breeze/?passw=Hqv31MZN&action=echo2").body, "passw=Hqv31MZN&action=echo2");
  server.home().copy(PARLO_ARGS_RECORDER, "parloBridge");
  EXPECT_EQ(get("/breeze/?passw=Hqv31MZN").body, "status=0");
  EXPECT_EQ(waitForFile(server.home().path() / "parloBridge.args"), "");
  // Without the slash the request is an unknown action, even with the right password and the
  // program in place.
  EXPECT_EQ(get("/breeze?passw=Hqv31MZN").body, status(-1));
}

TEST_F(HttpCommandsTest, MaintenanceCommands) {
  HttpReply walk = get("/?action=PROB518");
  EXPECT_EQ(walk.body, "Test:<br>");
  WireClient c(server.port());
  ASSERT_TRUE(c.connected());
  // Login reads its own answer, so the next message this client receives can be the ping.
  c.login("alice");
  HttpReply ping = get("/?action=prob634");
  EXPECT_EQ(ping.body, "Test OK");
  EXPECT_EQ(c.receive(), "<protocol><ping/></protocol>");
  // Message logging is on in the fixture, yet the ping is kept out of the protocol log.
  EXPECT_THAT(server.logText("Protocol-"), Not(HasSubstr("<ping/>")));
  HttpReply release = get("/?action=rec905");
  EXPECT_EQ(release.body, "log free");
  EXPECT_THAT(server.logText("Server-"), HasSubstr("\tConnect http: ip=127.0.0.1\r\n"));
}

// pingwifi is off by default: anybody who reaches the file server could
// otherwise disconnect every socket client. Off, it goes on to the later
// steps as any unknown action does.
TEST_F(HttpCommandsTest, PingWifiIsOffByDefault) {
  WireClient user(server.port());
  ASSERT_THAT(user.login("stays"), HasSubstr("errorCode=\"0\""));
  // The list leaves out this client's address, so the command would disconnect it if it ran.
  HttpReply r = get("/?action=pingwifi&ipAddress=-10.0.0.5-");
  EXPECT_EQ(r.header("Content-Type"), "text/xml");
  EXPECT_EQ(r.body, status(-1));
  // On the bridge's document the request falls through to the bridge step, which answers 1 because
  // no bridge program was copied in.
  EXPECT_EQ(get("/breeze/?passw=Hqv31MZN&action=pingwifi&ipAddress=-").body, "status=1");
  // Entering a room needs a live connection, which shows that neither request closed it.
  EXPECT_THAT(user.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
}

class HttpPingWifiTest : public HttpServerFixture {
 protected:
  // Sets the one attribute that the default configuration leaves off.
  HttpPingWifiTest() : HttpServerFixture("maxDocLength=\"64\" pingWifi=\"true\"") {}
};

TEST_F(HttpPingWifiTest, SwitchedOnKeepsOnlyListedPeers) {
  // A second loopback address lets the list tell two clients on the same machine apart.
  WireClient kept(server.port(), "127.0.0.1", "127.0.0.2");
  WireClient dropped(server.port());
  ASSERT_TRUE(kept.connected());
  ASSERT_THAT(kept.login("keeper"), HasSubstr("errorCode=\"0\""));
  kept.roomLogin("lobby");
  dropped.login("gone");
  dropped.roomLogin("lobby");
  // Waits until the other client is seen in the lobby. Otherwise the command could run before it
  // had joined, and no leave notice would follow.
  kept.receiveUntil("gone");
  // Every address in the list has a "-" on both sides, the first and last included.
  HttpReply r = get("/?action=pingwifi&ipAddress=-10.0.0.5-127.0.0.2-");
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.body, "Test WiFi");
  EXPECT_TRUE(dropped.closedByPeer());
  EXPECT_EQ(kept.receiveUntil("disconnect"), "<received action=\"disconnect\" sentFrom=\"gone\"/>");
  // An empty list keeps nobody.
  get("/?action=pingwifi&ipAddress=");
  EXPECT_TRUE(kept.closedByPeer());
}

TEST_F(HttpCommandsTest, RunAppStartsAnExecutableUnderTheRoot) {
  // Stored with a capital and requested without, so runapp finds files regardless of case too. The
  // recorder writes its .args file beside itself under the stored name.
  server.home().copy(PARLO_ARGS_RECORDER, "www/tools/Recorder");
  // Exists but is not executable, so it gets past the lookup and fails at the start: -1 with a
  // line in the error log, where a missing file gives 11.
  put("plain.txt", "not a program");
  HttpReply r = get("/?action=runapp&file=tools/recorder");
  EXPECT_EQ(r.header("Content-Type"), "text/xml");
  EXPECT_EQ(r.body, status(0));
  // No arguments, and no descriptor of the server.
  EXPECT_EQ(waitForFile(server.home().path() / "www/tools/Recorder.args"), "");
  EXPECT_EQ(get("/?action=runapp&file=missing").body, status(11));
  EXPECT_EQ(get("/?action=runapp&file=../Parlo.config").body, status(11));
  EXPECT_EQ(get("/?action=runapp&file=plain.txt").body, status(-1));
  EXPECT_THAT(server.logText("Error-"), HasSubstr("\thttp server runApp " +
                                                  (server.home().path() / "www/").string() +
                                                  "plain.txt: Permission denied\r\n"));
}

// Folder authentication: for each Parlo.auth, what a get and a runapp answer.
TEST_F(HttpCommandsTest, FolderAuthenticationFromParloAuth) {
  put("a.xml", "<a/>");
  server.home().copy(PARLO_ARGS_RECORDER, "www/prog");
  // Only ann's entry can grant access. The entry with an empty user does not admit a request that
  // names no user, and bob's is ignored because its element is not "authentication".
  const std::string grants =
      R"(<folder><authentication user="ann" password="pw1"/><authentication user="" password="nouser"/><other user="bob" password="pw2"/></folder>)";
  // User names are compared with regard to case. A well-formed file with another root element
  // grants nobody (14), while one that cannot be parsed fails the command (-1).
  struct Case {
    std::string file;
    std::string credentials;
    std::string getBody;
    std::string runBody;
  } cases[] = {
      {grants, "&user=ann&password=pw1", "<a/>", status(0)},
      {grants, "&user=ANN&password=pw1", status(14), status(14)},
      {grants, "&user=ann&password=pw2", status(14), status(14)},
      {grants, "&password=nouser", status(14), status(14)},
      {grants, "&user=bob&password=pw2", status(14), status(14)},
      {grants, "", status(14), status(14)},
      {R"(<folders><authentication user="ann" password="pw1"/></folders>)", "&user=ann&password=pw1", status(14),
       status(14)},
      {"<folder><authentication user=\"ann\"", "&user=ann&password=pw1", status(-1), status(-1)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file + c.credentials);
    // Rewritten for every case while the server runs, so the file has to be read anew for each
    // request.
    put("Parlo.auth", c.file);
    // Removes the record of an earlier successful start, which would otherwise be taken for this
    // case's.
    fs::remove(server.home().path() / "www/prog.args");
    EXPECT_EQ(get("/?action=getxml&file=a.xml" + c.credentials).body, c.getBody);
    EXPECT_EQ(get("/?action=runapp&file=prog" + c.credentials).body, c.runBody);
    if (c.runBody == status(0)) {
      EXPECT_EQ(waitForFile(server.home().path() / "www/prog.args"), "");
    } else {
      // Nothing signals that a program did not start, so this leaves a wrongly started one a
      // moment to write its record.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(fs::exists(server.home().path() / "www/prog.args"));
    }
  }
  // These lines come from the case with the unparsable file: both commands log the failure under
  // their own name with the full path.
  std::string errors = server.logText("Error-");
  std::string root = (server.home().path() / "www/").string();
  EXPECT_THAT(errors, HasSubstr("\thttp server getFile " + root + "a.xml: "));
  EXPECT_THAT(errors, HasSubstr("\thttp server runApp " + root + "prog: "));
  // A folder below the root is not protected by its own file.
  fs::remove(server.home().path() / "www/Parlo.auth");
  // Grants nobody, yet b.xml is served: with the root's own file removed above, a file in a
  // subfolder has no effect.
  put("sub/Parlo.auth", "<folder/>");
  put("sub/b.xml", "<b/>");
  EXPECT_EQ(get("/?action=getxml&file=sub/b.xml").body, "<b/>");
}

class HttpMaxDocLengthTest : public HttpServerFixture {
 protected:
  HttpMaxDocLengthTest() : HttpServerFixture("maxDocLength=\"1\"") {}
};

// The limit is inclusive: 1 allows 1 * 1024 = 1024 bytes, and 1025 is refused with 13.
TEST_F(HttpMaxDocLengthTest, LimitIsInKibibytes) {
  put("1024.xml", std::string(1024, 'x'));
  put("1025.xml", std::string(1025, 'x'));
  EXPECT_EQ(get("/?action=getxml&file=1024.xml").body, std::string(1024, 'x'));
  EXPECT_EQ(get("/?action=getxml&file=1025.xml").body, status(13));
}

class HttpZeroDocLengthTest : public HttpServerFixture {
 protected:
  HttpZeroDocLengthTest() : HttpServerFixture("maxDocLength=\"0\"") {}
};

// Zero is a real limit and does not mean unlimited: 0 bytes pass and 1 byte is refused.
TEST_F(HttpZeroDocLengthTest, OnlyEmptyFilesPass) {
  put("empty.txt", "");
  put("one.txt", "1");
  HttpReply empty = get("/?action=gettxt&file=empty.txt");
  EXPECT_EQ(empty.header("Content-Type"), "text/plain");
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(get("/?action=gettxt&file=one.txt").body, status(13));
}

class HttpSettingsTest : public HttpServerFixture {
 protected:
  // Points the root at a folder that is never created and changes the password and the names of
  // the maintenance commands; the empty ping name switches that command off.
  HttpSettingsTest()
      : HttpServerFixture(
            "maxDocLength=\"64\" root=\"missing-folder\" bridgePassword=\"bridge-pw\" walkTestAction=\"walk\" "
            "pingTestAction=\"\" releaseLogsAction=\"Release\"") {}
};

TEST_F(HttpSettingsTest, RenamedOrSwitchedOffCommandsAndAMissingRoot) {
  // Code 10 reports the missing root itself, whichever file is asked for.
  EXPECT_EQ(get("/?action=getxml&file=a.xml").body, status(10));
  EXPECT_EQ(get("/?action=runapp&file=a").body, status(10));
  EXPECT_EQ(get("/?action=walk").body, "Test:<br>");
  // A new name replaces the default one; it is not an additional name.
  EXPECT_EQ(get("/?action=prob518").body, status(-1));
  EXPECT_EQ(get("/?action=prob634").body, status(-1));
  // The ping command's name is now empty, but an empty action must not match it.
  EXPECT_EQ(get("/?action=").body, status(-1));
  // Names are compared after the action is lower-cased: "Release" never matches.
  EXPECT_EQ(get("/?action=release").body, status(-1));
  EXPECT_EQ(get("/?action=rec905").body, status(-1));
  // The default password no longer counts. The configured one gets as far as the start and answers
  // 1, as there is no bridge program here.
  EXPECT_EQ(get("/breeze/?passw=Hqv31MZN").body, "status=2");
  EXPECT_EQ(get("/breeze/?passw=bridge-pw").body, "status=1");
}

// The address lists, per request, with their log lines.
TEST(HttpAddressListTest, BlackAndWhiteListsRefuseWithTheirLines) {
  struct Case {
    std::string lists;
    std::string body;
    std::string line;
  } cases[] = {
      {"<black-list><ip>127.0.0.1</ip></black-list>", status(-3), "\tHttp disconnect black-list: 127.0.0.1\r\n"},
      {"<white-list><ip>192.168.100.100</ip></white-list>", status(-4),
       "\tHttp disconnect white-list: 127.0.0.1\r\n"},
      {"<white-list><ip>192.168.1.1</ip></white-list>", "action=echo2", ""},
      {"<white-list><ip>192.168.100.100</ip><ip>127.0.0.1</ip></white-list>", "action=echo2", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.lists);
    // The lists are part of the configuration, so each case needs a server of its own and the
    // shared fixture does not fit.
    TestServer server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                                 c.lists + httpSection()));
    server.startHttpServer();
    HttpReply r = httpGet(server.httpPort(), "/?action=echo2");
    EXPECT_EQ(r.body, c.body);
    std::string log = server.logText("Server-");
    // An empty line in the table means that no refusal may be logged. It needs its own branch
    // because HasSubstr("") matches any log.
    if (c.line.empty())
      EXPECT_THAT(log, Not(HasSubstr("Http disconnect")));
    else
      EXPECT_THAT(log, HasSubstr(c.line));
  }
}

}  // namespace
}  // namespace parlo::test
