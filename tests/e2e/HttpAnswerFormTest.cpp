// The form of the HTTP servers' answers on the wire: refusals of malformed
// or ambiguous requests and of unknown methods carry the server's name like
// every other answer; answers whose command sets no content type go without
// one; every file has its length, an empty one too; and a file that cannot
// be read is the get command's failure (-1 and its error line), not an empty
// answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "admin/AdminHttpServer.h"
#include "support/AdminTool.h"
#include "support/HttpTestClient.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string status(int code) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><results><status errorCode=\"" + std::to_string(code) +
         "\"/></results>";
}

class HttpAnswerFormTest : public ::testing::Test {
 protected:
  HttpAnswerFormTest()
      : server(makeConfig(standardDomains(), "", "isLogging=\"true\" isLoggingError=\"true\"",
                          httpSection("maxDocLength=\"64\"")),
               "", {}, {{"admin.config", adminConfig()}}) {
    fs::create_directories(server.home().path() / "www");
    server.startHttpServer();
  }
  HttpReply get(const std::string& target) { return httpGet(server.httpPort(), target); }
  // The raw answer to raw request bytes.
  static HttpReply rawAnswer(uint16_t port, const std::string& request) {
    RawHttpConnection c(port);
    std::string received;
    if (!c.send(request) || !c.readUntilClosed(5000, received)) return {};
    return parseHttpReply(received);
  }

  TestServer server;
};

TEST_F(HttpAnswerFormTest, RefusalsCarryTheServerNameOnBothServers) {
  struct Case {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"an unknown method", "BREW /?action=echo1 HTTP/1.1\r\nHost: x\r\n\r\n", 501},
      {"a malformed request line", "GARBAGE\r\n\r\n", 400},
      {"a malformed header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"two different lengths", "POST /?action=echo1 HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400},
      {"a length and chunks",
       "POST /?action=echo1 HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", 400},
      {"a body over the limit", "POST /?action=echo1 HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413},
  };
  const std::pair<uint16_t, std::string> servers[] = {
      {server.httpPort(), "Web Parlo"}, {server.module().adminServer().boundPorts().front(), "Web Parlo admin"}};
  for (auto& [port, name] : servers) {
    for (auto& c : cases) {
      SCOPED_TRACE(name + ": " + c.name);
      HttpReply r = rawAnswer(port, c.request);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.header("Server"), name);
      EXPECT_EQ(r.header("Connection"), "close");
      EXPECT_EQ(r.header("Content-Length"), "0");
    }
  }
}

TEST_F(HttpAnswerFormTest, CommandsThatSetNoContentTypeSendNone) {
  for (const char* target : {"/breeze/?passw=wrong", "/breeze/?passw=Hqv31MZN", "/?action=prob518", "/?action=rec905"}) {
    SCOPED_TRACE(target);
    HttpReply r = get(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.body.empty());
    EXPECT_EQ(r.header("Content-Type"), "<none>");
  }
  // A command that names its type keeps it.
  EXPECT_EQ(get("/?action=echo1").header("Content-Type"), "text/plain");
}

TEST_F(HttpAnswerFormTest, EveryFileHasItsLengthTheEmptyOneToo) {
  server.home().write("www/empty.txt", "");
  server.home().write("www/one.txt", "1");
  for (auto& [file, length] : {std::pair<std::string, std::string>{"empty.txt", "0"}, {"one.txt", "1"}}) {
    SCOPED_TRACE(file);
    HttpReply r = get("/?action=gettxt&file=" + file);
    EXPECT_EQ(r.header("Content-Length"), length);
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"" + file + "\"");
    HttpReply head = httpRequest(server.httpPort(), "HEAD", "/?action=gettxt&file=" + file);
    EXPECT_EQ(head.header("Content-Length"), length);
  }
}

// Reading the file is part of the get command: one that cannot be opened
// fails the command like any other failure inside it.
TEST_F(HttpAnswerFormTest, AFileThatCannotBeReadAnswersMinusOneWithItsLine) {
  // The super-user reads any file whatever its mode.
  if (::geteuid() == 0) GTEST_SKIP() << "needs a user that a file's mode can keep out";
  server.home().write("www/locked.xml", "<locked/>");
  ::chmod((server.home().path() / "www/locked.xml").c_str(), 0);
  HttpReply r = get("/?action=getxml&file=locked.xml");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/xml");
  EXPECT_EQ(r.body, status(-1));
  const std::string root = (server.home().path() / "www").string() + "/";
  EXPECT_THAT(server.logText("Error-"), HasSubstr("\thttp server getFile " + root + "locked.xml: Permission denied\r\n"));
}

}  // namespace
}  // namespace parlo::test
