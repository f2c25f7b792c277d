// The console's text views of a running server: the live connections and the
// dump of domains, rooms and variables.
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "socket/ServerTexts.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ServerTextsTest, ClientListHasOneLinePerConnectionInListOrder) {
  TestServer server(makeConfig(standardDomains()));
  std::string text;
  // The string is read as soon as onMain returns, so the test relies on the lambda having run by
  // then; it writes to the local through a reference.
  server.onMain([&] { text = socket::clientListText(server.module().socketParts()); });
  EXPECT_EQ(text, "");

  WireClient alice(server.port());
  ASSERT_THAT(alice.login("alice"), HasSubstr("errorCode=\"0\""));
  ASSERT_THAT(alice.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  // This connection never logs in and stands between two that do, so a list that dropped or moved
  // nameless connections would fail.
  WireClient stranger(server.port());
  WireClient bobby(server.port());
  ASSERT_THAT(bobby.login("bobby", "other", "pw"), HasSubstr("errorCode=\"0\""));
  server.onMain([&] { text = socket::clientListText(server.module().socketParts()); });

  const std::vector<std::string> rows = socket::textRows(text);
  ASSERT_EQ(rows.size(), 3u) << text;
  // textRows strips the line ends, so the closing CR LF is checked on the raw text. The row count
  // asserted above keeps size() - 2 from wrapping round.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::string time = "[0-9]{2}:[0-9]{2}:[0-9]{2}";
  // regex_match must cover the whole row, so an empty field has only the next tab or the end of
  // the row after its blank.
  EXPECT_TRUE(std::regex_match(rows[0], std::regex(time + "\tHost: 127\\.0\\.0\\.1\tNickName: alice\tDomain: demo\tRoom: lobby")))
      << rows[0];
  EXPECT_TRUE(std::regex_match(rows[1], std::regex(time + "\tHost: 127\\.0\\.0\\.1\tNickName: \tDomain: \tRoom: ")))
      << rows[1];
  EXPECT_TRUE(std::regex_match(rows[2], std::regex(time + "\tHost: 127\\.0\\.0\\.1\tNickName: bobby\tDomain: other\tRoom: ")))
      << rows[2];
}

TEST(ServerTextsTest, ServerInfoListsEachRoomOnceUnderItsOwnDomain) {
  // Both domains have a lobby with a topic of a different value, so a listing that matched rooms
  // by name alone would show a wrong value or a room twice.
  const std::string domains = R"(      <domain name="demo" password="demo">
        <room name="lobby" password=""><variable name="topic">Welcome</variable></room>
        <room name="games" password=""/>
      </domain>
      <domain name="other" password="pw">
        <room name="lobby" password=""><variable name="topic">Other talk</variable></room>
      </domain>
)";
  TestServer server(makeConfig(domains));
  std::vector<std::string> lines;
  server.onMain([&] { lines = socket::serverInfoLines(server.module().socketParts()); });
  EXPECT_THAT(lines, ElementsAre("domain: demo", "                room: lobby",
                                 "                            variable: topic=Welcome", "                room: games",
                                 "domain: other", "                room: lobby",
                                 "                            variable: topic=Other talk"));
}

TEST(ServerTextsTest, TextRowsSplitCrLfAndLfLines) {
  EXPECT_THAT(socket::textRows(""), ElementsAre());
  // A final line end closes the last row without adding an empty one, while an empty line in the
  // middle stays a row.
  EXPECT_THAT(socket::textRows("a\r\nb\r\n"), ElementsAre("a", "b"));
  EXPECT_THAT(socket::textRows("a\n\nc"), ElementsAre("a", "", "c"));
}

}  // namespace
}  // namespace parlo::test
