// Small shared pieces: framing codec, identifiers, name lists, mail check,
// password masking, date texts, the descriptor table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "config/EmailCheck.h"
#include "core/DateTime.h"
#include "core/DescriptorTable.h"
#include "core/FramedList.h"
#include "core/Platform.h"
#include "log/LogChannels.h"
#include "net/FrameDecoder.h"

namespace parlo {
namespace {

// Checks small helpers against fixed inputs, each test standing alone with no shared fixture. The
// decoder is fed a NUL-separated stream in pieces and hands complete messages to a callback,
// keeping the unfinished rest. The other tests compare identifiers, list membership, mail
// addresses and date texts with known values, or with a pattern where the value changes from call
// to call.
TEST(FrameDecoderTest, SameMessagesWhereverTheInputIsSplit) {
  // The explicit length of 26 keeps the embedded NULs, at which a plain C string would end.
  const std::string stream = std::string("<a/>\0\r\n<b>x</b>\0\0<c/>\0tail", 26);
  // CR LF after a NUL belongs to the next message, and two NULs in a row give an empty one. "tail"
  // has no NUL yet, so its 4 bytes stay pending.
  const std::vector<std::string> expected = {"<a/>", "\r\n<b>x</b>", "", "<c/>"};
  // Including both ends gives 27 cuts, two of which make one of the feeds empty.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    net::FrameDecoder d;
    std::vector<std::string> got;
    auto collect = [&](std::string& m) {
      got.push_back(m);
      return true;
    };
    ASSERT_TRUE(d.feed(std::string_view(stream).substr(0, cut), 0, collect));
    ASSERT_TRUE(d.feed(std::string_view(stream).substr(cut), 0, collect));
    EXPECT_EQ(got, expected) << "cut at " << cut;
    EXPECT_EQ(d.pendingBytes(), 4u);
  }
}

TEST(FrameDecoderTest, LengthLimitCountsBytesBeforeTheNul) {
  auto accepts = [](const std::string& input, size_t max) {
    net::FrameDecoder d;
    return d.feed(input, max, [](std::string&) { return true; });
  };
  EXPECT_TRUE(accepts(std::string(10, 'x') + '\0', 10));
  EXPECT_FALSE(accepts(std::string(11, 'x') + '\0', 10));
  EXPECT_FALSE(accepts(std::string(11, 'x'), 10));  // fails before the NUL arrives
  EXPECT_TRUE(accepts(std::string(1000, 'x') + '\0', 0));
}

// The table is made as large as asked (or as the limit of open files allows)
// in one step, and no descriptor is left open by it.
TEST(DescriptorTableTest, GrowsToTheRoomAskedAndLeavesNothingOpen) {
  auto tableSize = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("FDSize:")) return std::stoul(line.substr(7));
    return 0ul;
  };
  auto openCount = [] {
    auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const size_t room = std::min<size_t>(4096, limit.rlim_cur);
  ASSERT_LT(tableSize(), room) << "the table is already as large";
  const auto open = openCount();
  reserveDescriptorTable(4096);
  EXPECT_GE(tableSize(), room);
  EXPECT_EQ(openCount(), open);
}

TEST(IdentifierTest, ClientIdsAreUpperCaseGuids) {
  std::string a = newClientId(), b = newClientId();
  // The fixed 4 and the [89AB] are the version and variant digits of a random (version 4) UUID.
  EXPECT_THAT(a, ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
  EXPECT_NE(a, b);
}

TEST(IdentifierTest, ServerIdIsCrcWithoutFinalInversion) {
  // CRC-32 of "123456789" is CBF43926; without the final inversion the
  // register is its complement, 340BC6D9 = 873187033.
  EXPECT_EQ(crc32NoFinalXor("123456789"), 0x340BC6D9u);
  // The decimal digits 873187033 are filled with zeros on the right to 16, then grouped in fours.
  EXPECT_EQ(serverIdFromMachineText("123456789"), "8731-8703-3000-0000");
  EXPECT_THAT(machineServerId(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{4}-[0-9]{4}-[0-9]{4}"));
}

TEST(FramedListTest, MembershipNeedsBothFrames) {
  EXPECT_TRUE(inFramedList("#server#xml#admin#", "xml"));
  // "xm" only begins an entry; the text "#xm#" is not in the list.
  EXPECT_FALSE(inFramedList("#server#xml#admin#", "xm"));
  EXPECT_FALSE(inFramedList("#", ""));
  EXPECT_TRUE(inFramedList("##", ""));
}

TEST(EmailCheckTest, Table) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"anna@example.com", true},     {" anna@example.com ", true}, {"a.b@mail.example.org", true},
      {"x@y.de", true},               {"anna@example.info", false}, {"anna@localhost", false},
      {"a@@b.com", false},            {"a@b@c.com", false},         {".anna@b.com", false},
      {"anna..x@b.com", false},       {"an na@b.com", false},       {"anna@b.c", false},
      {"anna@b.c0m", true},           {"<anna>@b.com", false},      {"anna@b?.com", false},
      {"anna@-.com", false},          {"anna@b.com.", false},       {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(config::isValidEmail(c.text), c.valid) << c.text;
}

TEST(DateTimeTest, TextForms) {
  // 2008-06-30 14:03:22 local: day 39629 since 1899-12-30.
  TDateTime dt = 39629 + (14 * 3600 + 3 * 60 + 22) / 86400.0;
  EXPECT_EQ(formatDate(dt), "2008-06-30");
  EXPECT_EQ(formatTime(dt), "14:03:22");
  // Doubles near 39629 lie about 7.3e-12 days apart, some 0.6 microseconds, so the difference
  // cannot be expected to be exactly 1.5.
  EXPECT_NEAR(secondsBetween(dt, dt + 1.5 / 86400.0), 1.5, 1e-6);
}

// The cheap reading of the clock is the clock's, shifted as it is, to within
// a clock tick of the kernel.
TEST(DateTimeTest, CoarseTimeFollowsTheClockAndItsOffset) {
  Clock clock;
  for (int hours : {0, 30}) {
    SCOPED_TRACE(hours);
    clock.setOffset(std::chrono::hours(hours));
    const TDateTime before = clock.nowDateTime();
    const TDateTime coarse = clock.coarseNowDateTime();
    const TDateTime after = clock.nowDateTime();
    EXPECT_GT(secondsBetween(before, coarse), -0.05);
    EXPECT_GT(secondsBetween(coarse, after), -0.05);
    EXPECT_LT(secondsBetween(before, after), 1.0);
  }
}

}  // namespace
}  // namespace parlo
