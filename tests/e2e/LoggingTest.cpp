// The daily log files as a running server writes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/DateTime.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

class LoggingTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(standardDomains())};

  std::string today() { return formatDate(server.module().clock.nowDateTime()); }
  // Closes the files (their content is then on disk) and reads one.
  std::string logFile(const std::string& prefix, const std::string& date) {
    server.onMain([&] { server.module().log.closeAll(); });
    return server.home().read("logs/" + prefix + date + ".log");
  }
};

TEST_F(LoggingTest, LinesCarryDateTimeAndTab) {
  WireClient c(server.port());
  c.login("alice");
  std::string log = logFile("Server-", today());
  EXPECT_THAT(log, ContainsRegex("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tStart socket server\r\n"));
  EXPECT_THAT(log, ContainsRegex("\tConnect socket: 127\\.0\\.0\\.1:[0-9]+ \\[[^]]+\\]\r\n"));
  EXPECT_THAT(log, HasSubstr("\tLogin: alice [127.0.0.1]\r\n"));
}

TEST_F(LoggingTest, ProtocolLogShowsEachMessageOnOneLineWithoutPasswords) {
  WireClient c(server.port());
  c.send("<protocol>\r\n<login nickName=\"alice\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/>\t</protocol>");
  c.receiveBody();
  c.roomLogin("backstage", "secret");
  std::string log = logFile("Protocol-", today());
  EXPECT_THAT(log, HasSubstr("\t<protocol><login nickName=\"alice\" domainName=\"demo\" domainPassword=\"***\" "
                             "sid=\"1\"/></protocol>\r\n"));
  EXPECT_THAT(log, HasSubstr("<response action=\"roomLogin\" errorCode=\"0\" sid=\"2\"/>"));
  EXPECT_THAT(log, Not(HasSubstr("secret")));
  EXPECT_THAT(log, Not(HasSubstr("\"demo\" sid")));
}

TEST_F(LoggingTest, DayChangeMovesToANewFileAndClosesTheOldOne) {
  std::string first = today();
  server.onMain([&] { server.module().logServer("before midnight"); });
  server.module().clock.setOffset(std::chrono::hours(24));
  std::string second = today();
  ASSERT_NE(first, second);
  server.onMain([&] {
    server.module().logServer("after midnight");
    // The old file was closed by the change, so it is complete on disk.
    EXPECT_THAT(server.home().read("logs/Server-" + first + ".log"), HasSubstr("\tbefore midnight\r\n"));
  });
  EXPECT_THAT(logFile("Server-", second), HasSubstr("\tafter midnight\r\n"));
  EXPECT_THAT(server.home().read("logs/Server-" + first + ".log"), Not(HasSubstr("after midnight")));
}

TEST_F(LoggingTest, FileClosesAfterThirtyQuietTicksAndReopensForAppending) {
  server.onMain([&] {
    auto& log = server.module().log;
    log.logServer("one");
    auto& file = log.serverFile();
    ASSERT_TRUE(file.isOpen());
    for (int i = 0; i < 29; ++i) file.timerTick();
    EXPECT_TRUE(file.isOpen());
    file.timerTick();
    EXPECT_FALSE(file.isOpen());
    log.logServer("two");
    EXPECT_TRUE(file.isOpen());
  });
  std::string log = logFile("Server-", today());
  EXPECT_LT(log.find("\tone\r\n"), log.find("\ttwo\r\n"));
}

TEST_F(LoggingTest, MultiLineTextKeepsItsBreaksOnTheServerChannel) {
  server.onMain([&] { server.module().logServer("first\r\nsecond"); });
  EXPECT_THAT(logFile("Server-", today()), ContainsRegex("\tfirst\r\nsecond\r\n"));
}

}  // namespace
}  // namespace parlo::test
