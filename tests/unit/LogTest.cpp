// The log file writer and the ordered channel stream, without a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "log/LogChannels.h"
#include "log/LogEscape.h"
#include "log/LogFile.h"
#include "support/TestServer.h"

namespace parlo::log {
namespace {

// Binary mode keeps the \r\n of the log lines as they are on disk. A file that does not exist
// reads as an empty string, which the test of deferred posts relies on.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A log line keeps the start of a message and says how long it was; a
// password the cut runs into is still masked.
TEST(LoggedMessageTest, LongMessagesAreCutAndSayTheirLength) {
  const std::string big = "<protocol><x>" + std::string(4 * 1024 * 1024, 'a') + "</x></protocol>";
  std::string line = protocolLogText(big);
  // The length told is that of the whole message, 13 + 4194304 + 15 = 4194332 bytes, not that of
  // the part kept.
  EXPECT_EQ(line, big.substr(0, kLoggedMessageBytes) + " [cut: " + std::to_string(big.size()) + " bytes in all]");
  // A caller may keep just the logged part and the full size of a message and still get the same
  // line.
  EXPECT_EQ(quotedMessageText(loggedPart(big), big.size()), line);

  // The limit itself is still logged whole; one byte more, 4097, brings the cut and its note.
  const std::string justFits(kLoggedMessageBytes, 'b');
  EXPECT_EQ(protocolLogText(justFits), justFits);
  EXPECT_EQ(protocolLogText(justFits + "c"), justFits + " [cut: 4097 bytes in all]");

  // The closing quote comes 8192 bytes after the opening one, far past the limit, so masking
  // cannot depend on finding it within the logged part.
  const std::string secret = "<protocol><x password=\"" + std::string(2 * kLoggedMessageBytes, 'z') + "\"/></protocol>";
  std::string masked = quotedMessageText(secret, secret.size());
  EXPECT_THAT(masked, ::testing::StartsWith("<protocol><x password=\"***"));
  EXPECT_EQ(masked.find("zz"), std::string::npos) << masked;
}

TEST(LogFileTest, ClosesAfterThirtyQuietTicksAndReopensForAppending) {
  test::TempFolder dir;
  std::string name = (dir.path() / "Server-x.log").string();
  LogFile file;
  file.setIdleLimit(30);
  // If this tick counted, the 29 ticks below would make 30 and the file would already be closed at
  // the check after them.
  file.timerTick();  // a closed file does not count ticks
  file.writeLine(name, "one");
  ASSERT_TRUE(file.isOpen());
  for (int i = 0; i < 29; ++i) file.timerTick();
  EXPECT_TRUE(file.isOpen());
  file.timerTick();
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(readAll(name), "one\r\n");  // complete on disk once closed
  file.writeLine(name, "two");
  EXPECT_TRUE(file.isOpen());
  // The file is still open, so its buffered text must be written out before a second stream can
  // read it.
  file.flush();
  EXPECT_EQ(readAll(name), "one\r\ntwo\r\n");
  file.closeLog();
  file.closeLog();  // safe when already closed
}

TEST(LogFileTest, MissingFolderLosesTheLineAndTriesAgainLater) {
  test::TempFolder dir;
  std::string name = (dir.path() / "gone" / "Error-x.log").string();
  LogFile file;
  // The writer does not create the folder; the line is dropped, not kept for later, so the file
  // holds only the second one at the end.
  file.writeLine(name, "lost");
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.openName(), "");
  std::filesystem::create_directories(dir.path() / "gone");
  file.writeLine(name, "kept");
  file.closeLog();
  EXPECT_EQ(readAll(name), "kept\r\n");
}

// A console that must be fed on "its" thread: the executor queues the jobs,
// the test runs them, as a window's main thread would.
TEST(LogChannelsTest, ConsoleGetsServerAndProtocolLinesInPostedOrderThroughItsExecutor) {
  test::TempFolder dir;
  Clock clock;
  // Guards the job list, which the executor may fill from another thread. The jobs run after the
  // log is gone, when nobody adds to them, and so need no lock.
  std::mutex m;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> shown;
  {
    // The 150 posts below far exceed the 8 places, so order must also hold while posters wait.
    LogChannels log(clock, 8);  // a small queue: posters wait for the writer
    log.setLogPath(dir.path().string() + "/");
    log.switches.isLogging = log.switches.isLoggingMsg = log.switches.isLoggingError = true;
    log.setConsoleSink([&](const std::string& line) { shown.push_back(line); },
                       [&](std::function<void()> job) {
                         std::lock_guard lock(m);
                         jobs.push_back(std::move(job));
                       });
    for (int i = 0; i < 50; ++i) {
      log.logServer("server " + std::to_string(i));
      // Error lines do not go to the console: 150 lines are posted and 100 are shown, server lines
      // at even places and protocol lines at odd ones.
      log.logError("error " + std::to_string(i));
      log.logProtocol("<protocol>\r\nprotocol\t" + std::to_string(i) + "</protocol>");
    }
    log.drain();
    EXPECT_TRUE(shown.empty());  // nothing ran on the writer thread
  }
  for (auto& job : jobs) job();
  // Must stop the test on a mismatch, since the loop below indexes up to 99.
  ASSERT_EQ(shown.size(), 100u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_THAT(shown[2 * i], ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2}   server " + std::to_string(i)));
    EXPECT_THAT(shown[2 * i + 1], ::testing::EndsWith("   <protocol>protocol" + std::to_string(i) + "</protocol>"));
  }
}

TEST(LogChannelsTest, DeferredPostsAreQueuedWhenTheOutermostScopeEnds) {
  test::TempFolder dir;
  Clock clock;
  LogChannels log(clock);
  log.setLogPath(dir.path().string() + "/");
  log.switches.isLogging = true;
  std::string file = (dir.path() / ("Server-" + formatDate(clock.nowDateTime()) + ".log")).string();
  {
    DeferLogPosts outer;
    {
      DeferLogPosts inner;
      log.logServer("first");
    }
    log.logServer("second");
    // Returns although two lines are held back, because a deferred line is not in the queue yet.
    log.drain();
    EXPECT_EQ(readAll(file), "");  // still held by the scope
  }
  log.logServer("third");
  log.drain();
  std::string text = readAll(file);
  EXPECT_LT(text.find("\tfirst\r\n"), text.find("\tsecond\r\n"));
  EXPECT_LT(text.find("\tsecond\r\n"), text.find("\tthird\r\n"));
  // Needed besides the comparisons: a missing third line gives npos, the largest value, and would
  // pass as coming last.
  EXPECT_NE(text.find("\tthird\r\n"), std::string::npos);
}

TEST(LogChannelsTest, LinesPostedBeforeAFolderChangeStayInTheOldFolder) {
  test::TempFolder dir;
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  Clock clock;
  LogChannels log(clock);
  log.switches.isLoggingError = true;
  log.setLogPath((dir.path() / "a").string() + "/");
  log.logError("to a");
  // The first line may still be queued at this point, so its folder has to be settled when it is
  // posted, not when it is written.
  log.setLogPath((dir.path() / "b").string() + "/");
  log.logError("to b");
  // Writes out and closes both files before they are read.
  log.closeAll();
  std::string name = "Error-" + formatDate(clock.nowDateTime()) + ".log";
  EXPECT_THAT(readAll(dir.path() / "a" / name), ::testing::EndsWith("\tto a\r\n"));
  EXPECT_THAT(readAll(dir.path() / "b" / name), ::testing::EndsWith("\tto b\r\n"));
}

}  // namespace
}  // namespace parlo::log
