// The daily log files as a running server writes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/DateTime.h"
#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Makes a running server write its daily files and reads them back from disk. Every fixture test
// has its own server and home folder, so the files hold only that test's lines. Dates come from
// the server's clock, which a test may shift, and not from the machine's. Most tests read through
// logFile, which closes the files first; those about the day change or flushing read the home
// folder directly, because closing would hide what they check.
class LoggingTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(standardDomains())};

  std::string today() { return formatDate(server.module().clock.nowDateTime()); }
  // Closes the files (their content is then on disk) and reads one.
  std::string logFile(const std::string& prefix, const std::string& date) {
    // The read below relies on onMain returning only after closeAll has run.
    server.onMain([&] { server.module().log.closeAll(); });
    return server.home().read("logs/" + prefix + date + ".log");
  }
};

TEST_F(LoggingTest, LinesCarryDateTimeAndTab) {
  WireClient c(server.port());
  c.login("alice");
  std::string log = logFile("Server-", today());
  // The group at the front ties the time stamp to the start of a line, be it the file's first or a
  // later one.
  EXPECT_THAT(log, ContainsRegex("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tStart socket server\r\n"));
  EXPECT_THAT(log, ContainsRegex("\tConnect socket: 127\\.0\\.0\\.1:[0-9]+ \\[[^]]+\\]\r\n"));
  EXPECT_THAT(log, HasSubstr("\tLogin: alice [127.0.0.1]\r\n"));
}

TEST_F(LoggingTest, ProtocolLogShowsEachMessageOnOneLineWithoutPasswords) {
  WireClient c(server.port());
  // The breaks and the tab stand between elements; the logged line must lose them, or one message
  // would spread over several lines.
  c.send("<protocol>\r\n<login nickName=\"alice\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/>\t</protocol>");
  c.receiveBody();
  c.roomLogin("backstage", "secret");
  std::string log = logFile("Protocol-", today());
  EXPECT_THAT(log, HasSubstr("\t<protocol><login nickName=\"alice\" domainName=\"demo\" domainPassword=\"***\" "
                             "sid=\"1\"/></protocol>\r\n"));
  EXPECT_THAT(log, HasSubstr("<response action=\"roomLogin\" errorCode=\"0\" sid=\"2\"/>"));
  // This is the room's password, sent by the roomLogin above.
  EXPECT_THAT(log, Not(HasSubstr("secret")));
  // In the login, "demo" is followed by sid only where the domain password stands, as the domain
  // name is followed by domainPassword. A match would therefore be the password in clear.
  EXPECT_THAT(log, Not(HasSubstr("\"demo\" sid")));
}

TEST_F(LoggingTest, RoomNoticeIsLoggedOncePerMemberWithItsOwnText) {
  std::vector<std::unique_ptr<WireClient>> members;
  for (const char* name : {"alice", "bobby", "carol"}) {
    members.push_back(std::make_unique<WireClient>(server.port()));
    members.back()->login(name);
    members.back()->roomLogin("lobby");
  }
  for (const char* text : {"first", "second"}) {
    members[0]->send(wrap(std::string("<roomMsg sid=\"9\"><data>") + text + "</data></roomMsg>"));
    // Everyone, the sender included, reads this text before the next is sent, so all notices are
    // out before the log is closed.
    for (auto& member : members) member->receiveUntil(std::string("<data>") + text + "</data>");
  }
  std::string log = logFile("Protocol-", today());
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  };
  // One line per member that the notice reached, each with its own message.
  EXPECT_EQ(count("<received action=\"roomMsg\" sentFrom=\"alice\"><data>first</data></received></protocol>\r\n"), 3u);
  // A notice logged with another message's text would shift the counts, say to 6 and 0. The
  // sender's own request is not counted, since it holds no received element.
  EXPECT_EQ(count("<received action=\"roomMsg\" sentFrom=\"alice\"><data>second</data></received></protocol>\r\n"), 3u);
}

TEST_F(LoggingTest, DayChangeMovesToANewFileAndClosesTheOldOne) {
  std::string first = today();
  server.module().log.logServer("before midnight");
  // A shift of one day changes the date at once, and the next line logged has to notice it.
  server.module().clock.setOffset(std::chrono::hours(24));
  std::string second = today();
  ASSERT_NE(first, second);
  server.module().log.logServer("after midnight");
  // This waits for the queued lines without closing the files, so the next check still shows that
  // the day change itself closed the old one.
  server.module().log.drain();
  // The old file was closed by the change, so it is complete on disk.
  EXPECT_THAT(server.home().read("logs/Server-" + first + ".log"), HasSubstr("\tbefore midnight\r\n"));
  EXPECT_THAT(logFile("Server-", second), HasSubstr("\tafter midnight\r\n"));
  EXPECT_THAT(server.home().read("logs/Server-" + first + ".log"), Not(HasSubstr("after midnight")));
}

TEST_F(LoggingTest, JustPostedLineIsInTheFileWhileTheServerRuns) {
  WireClient c(server.port());
  c.login("alice");
  // No drain, no close, no stop: the writer flushes each batch by itself.
  std::string log;
  // The loop ends as soon as the line is there; after 20 seconds it falls through and the check
  // below fails with the text read so far.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    log = server.home().read("logs/Server-" + today() + ".log");
    if (log.find("\tLogin: alice [127.0.0.1]\r\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_THAT(log, HasSubstr("\tLogin: alice [127.0.0.1]\r\n"));
  EXPECT_TRUE(server.module().log.serverFile().isOpen());  // found before any idle close
}

TEST_F(LoggingTest, LinesFromManyThreadsKeepEachThreadsOrder) {
  // That makes 24000 lines in all, posted without waiting for the writer; none may be lost.
  constexpr int kThreads = 4, kEach = 6000;  // more than the queue holds at once
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        server.module().log.logProtocol("poster" + std::to_string(t) + " line " + std::to_string(i) + ".");
    });
  // All posters must be done before the log is closed and read.
  for (auto& p : posters) p.join();
  std::string log = logFile("Protocol-", today());
  for (int t = 0; t < kThreads; ++t) {
    size_t at = 0;
    for (int i = 0; i < kEach; ++i) {
      size_t found = log.find("\tposter" + std::to_string(t) + " line " + std::to_string(i) + ".\r\n", at);
      ASSERT_NE(found, std::string::npos) << "poster " << t << " line " << i;
      at = found;
    }
  }
}

TEST_F(LoggingTest, MultiLineTextKeepsItsBreaksOnTheServerChannel) {
  // Unlike the protocol log, which puts a message on one line, this channel writes the break as it
  // came.
  server.module().log.logServer("first\r\nsecond");
  EXPECT_THAT(logFile("Server-", today()), ContainsRegex("\tfirst\r\nsecond\r\n"));
}

// A big malformed message goes to the protocol log (received) and the error
// log (its "Load XML" line): each line keeps only the message's start and
// says its length, so the files stay small however large the messages.
TEST(LoggedMessageSizeTest, BigMalformedMessagesAreCutInEveryLog) {
  TestServer server{makeConfig(standardDomains(), "maxMsgLength=\"4096\"")};
  // The data element is closed by the wrong tag, so the XML cannot be loaded although it arrives
  // whole.
  const std::string message = wrap("<roomMsg sid=\"1\"><data>" + std::string(3 * 1024 * 1024, 'm') + "</dat></roomMsg>");
  const std::string note = " [cut: " + std::to_string(message.size()) + " bytes in all]";
  for (int i = 0; i < 4; ++i) {
    auto c = loginOnceFree(server.port(), "big" + std::to_string(i));
    ASSERT_TRUE(c);
    c->send(message);
    // The answer names neither action nor sid, and the connection is closed after it, so each
    // round needs a new client.
    EXPECT_EQ(c->receiveBody(std::chrono::seconds(30)), "<response errorCode=\"-1\"/>");
    EXPECT_TRUE(c->closedByPeer(std::chrono::seconds(30)));
  }
  std::string today = formatDate(server.module().clock.nowDateTime());
  server.onMain([&] { server.module().log.closeAll(); });
  std::string protocolLog = server.home().read("logs/Protocol-" + today + ".log");
  std::string errorLog = server.home().read("logs/Error-" + today + ".log");
  // Four cut messages take about 16 KB in each file, while a single uncut one would take 3 MB.
  EXPECT_LT(protocolLog.size(), 64u * 1024);
  EXPECT_LT(errorLog.size(), 64u * 1024);
  // The cut falls at 4096 bytes, the maxMsgLength configured above, counted from the start of the
  // whole message with its wrapping.
  const std::string kept = message.substr(0, 4096);
  EXPECT_THAT(protocolLog, HasSubstr("\t" + kept + note + "\r\n"));
  EXPECT_THAT(errorLog, HasSubstr("\tLoad XML [127.0.0.1]" + kept + note + " :"));
}

}  // namespace
}  // namespace parlo::test
