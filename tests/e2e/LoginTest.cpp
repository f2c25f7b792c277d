// login and roomLogin: every code, the check order, the room notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "socket/Clients.h"
#include "support/Eventually.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Logs clients in over real sockets and compares the codes, or the whole answers, with those
// expected. loginCode cuts the code out of an answer, or gives "none" when there is none, as after
// a closed connection. Each test has a fresh server whose domains add a small one, with room for
// two users, and one that is listed twice. A name or a place stays taken while its client is
// connected, so the tests hold on to the clients they count on.
std::string loginCode(const std::string& answer) {
  auto p = answer.find("errorCode=\"");
  // The searched text is 11 characters long. With p = 20 and the code 12, the value starts at 31,
  // the closing quote is at 33, and 33 - 20 - 11 leaves 2 characters.
  return p == std::string::npos ? "none" : answer.substr(p + 11, answer.find('"', p + 11) - p - 11);
}

class LoginTest : public ::testing::Test {
 protected:
  // The two twins differ only in their password, which shows which entry a login is checked
  // against.
  std::string domains = standardDomains() + R"(      <domain name="small" password="s" maxUsers="2"><room name="solo" maxUsers="1"/></domain>
      <domain name="twin" password="first"/>
      <domain name="twin" password="second"/>
)";
  TestServer server{makeConfig(domains)};
  std::unique_ptr<WireClient> connect() { return std::make_unique<WireClient>(server.port()); }
};

TEST_F(LoginTest, LoginCodes) {
  auto alice = connect();
  // This client stays connected through the whole table, which is why aLiCe is refused there.
  ASSERT_EQ(loginCode(alice->login("Alice")), "0");
  struct Case {
    std::string nick, domain, password, code;
  } cases[] = {
      {"bob", "demo", "demo", "13"},                                // 3 characters
      {"bobb", "demo", "demo", "0"},                                // 4
      {std::string(25, 'c'), "demo", "demo", "0"},                  // 25
      {std::string(26, 'd'), "demo", "demo", "13"},                 // 26
      {"xml", "demo", "demo", "13"},                                // reserved, but too short first
      {"admin", "demo", "demo", "12"},                              // reserved
      {"Server", "demo", "demo", "12"},                             // reserved, any case
      {"aLiCe", "demo", "demo", "12"},                              // taken, any case
      {"alice", "other", "pw", "0"},                                // same name, other domain
      {"eve1", "demo", "wrong", "11"},                              // wrong password
      {"eve2", "nowhere", "demo", "11"},                            // no such domain
      {"ab", "nowhere", "x", "13"},                                 // length comes before the domain
      {"eve3", "twin", "second", "11"},                             // only the first twin counts
      {"eve4", "twin", "first", "0"},
  };
  std::vector<std::unique_ptr<WireClient>> keep;
  for (auto& c : cases) {
    // Every row needs a new connection, because a second login on one that is logged in gets 15
    // whatever its name.
    keep.push_back(connect());
    EXPECT_EQ(loginCode(keep.back()->login(c.nick, c.domain, c.password)), c.code) << c.nick << "@" << c.domain;
  }
}

TEST_F(LoginTest, AnswerEchoesSidAndCarriesTheClientId) {
  auto c = connect();
  c->send(wrap("<login nickName=\"alice\" domainName=\"demo\" domainPassword=\"demo\"/>"));
  // A request without sid is answered with an empty one. Of the client id only the length and the
  // characters are checked.
  EXPECT_THAT(c->receiveBody(), MatchesRegex("<response action=\"login\" clientId=\"[-0-9A-F]{36}\" errorCode=\"0\" sid=\"\"/>"));
  EXPECT_EQ(c->login("again", "demo", "demo", "7"), "<response action=\"login\" errorCode=\"15\" sid=\"7\"/>");
  c->send(wrap("<myRoom sid=\"q&quot;\"/>"));  // still logged in as before
  // The code -4 means logged in but in no room, so the refused second login changed nothing.
  EXPECT_EQ(c->receiveBody(), "<response action=\"myRoom\" errorCode=\"-4\" sid=\"q&quot;\"/>");
}

TEST_F(LoginTest, DomainUserLimit) {
  auto a = connect(), b = connect(), c = connect();
  EXPECT_EQ(loginCode(a->login("user1", "small", "s")), "0");
  EXPECT_EQ(loginCode(b->login("user2", "small", "s")), "0");
  EXPECT_EQ(loginCode(c->login("user3", "small", "s")), "14");
  // A name of two characters would get 13 in a domain with room. With the row for "ab" above, the
  // order is limit, length, then domain and password. The same connection may try again after a
  // refusal.
  EXPECT_EQ(loginCode(c->login("xy", "small", "s")), "14");  // the limit comes first
}

// Logins sent at the same moment on many connections (served by several I/O
// threads in the two-thread runs): one nickname, in any case, is given once;
// a domain's limit is never passed.
TEST_F(LoginTest, LoginsAtTheSameMomentNeitherShareANameNorPassTheLimit) {
  constexpr int kRounds = 20, kClients = 8;
  struct Race {
    const char* domain;
    const char* password;
    bool sameName;
    const char* losersCode;
    int winners;
  } races[] = {{"demo", "demo", true, "12", 1}, {"small", "s", false, "14", 2}};
  for (const Race& race : races) {
    SCOPED_TRACE(race.domain);
    for (int round = 0; round < kRounds; ++round) {
      // The last round's winners have left.
      ASSERT_TRUE(eventually([&] {
        // Without this wait, winners of the last round could still fill the small domain, and
        // fewer than two would get in. The lock is taken anew for each look and released between
        // them, so that the server can remove the leavers.
        socket::ContextsLock lock(server.module().socketParts());
        return lock.domainCount(race.domain) == 0;
      }));
      std::vector<std::unique_ptr<WireClient>> racers;
      // All connections stand before the first login is sent, so that the logins meet as closely
      // as possible.
      for (int i = 0; i < kClients; ++i) racers.push_back(connect());
      for (int i = 0; i < kClients; ++i) {
        // For one name, even and odd clients differ in case: racer0 and RACER0 compete. For the
        // limit every name is different, such as racer3-5, so that only the limit can refuse.
        std::string nick = race.sameName ? (i % 2 ? "RACER" : "racer") + std::to_string(round)
                                         : "racer" + std::to_string(round) + "-" + std::to_string(i);
        racers[i]->send(wrap("<login nickName=\"" + nick + "\" domainName=\"" + race.domain +
                             "\" domainPassword=\"" + race.password + "\"/>"));
      }
      int winners = 0;
      // Which racer wins is open; only the numbers are fixed: 1 winner and 7 refusals with 12, or
      // 2 winners and 6 refusals with 14.
      for (auto& racer : racers) {
        std::string code = loginCode(racer->receiveBody());
        if (code == "0")
          ++winners;
        else
          EXPECT_EQ(code, race.losersCode);
      }
      EXPECT_EQ(winners, race.winners) << "round " << round;
    }
  }
}

TEST_F(LoginTest, RoomEntryCodesAndNotices) {
  auto a = connect(), b = connect(), other = connect();
  a->login("alice");
  b->login("bobby");
  other->login("carol", "other", "pw");
  EXPECT_EQ(a->roomLogin("lobby"), "<response action=\"roomLogin\" errorCode=\"0\" sid=\"2\"/>");
  other->roomLogin("lobby");  // another domain's lobby: alice hears nothing
  EXPECT_EQ(b->roomLogin("lobby"), "<response action=\"roomLogin\" errorCode=\"0\" sid=\"2\"/>");
  // Only those already in the room are told; bobby got nothing but his own answer.
  EXPECT_EQ(a->receiveBody(), "<received action=\"roomLogin\" sentFrom=\"bobby\"><data room=\"lobby\"/></received>");

  EXPECT_EQ(b->roomLogin("backstage", "wrong"), "<response action=\"roomLogin\" errorCode=\"21\" sid=\"2\"/>");
  // An unknown room and a wrong password get the same code.
  EXPECT_EQ(b->roomLogin("nowhere"), "<response action=\"roomLogin\" errorCode=\"21\" sid=\"2\"/>");
  b->send(wrap("<myRoom sid=\"3\"/>"));  // still in the lobby
  EXPECT_EQ(b->receiveBody(), "<response action=\"myRoom\" errorCode=\"0\" sid=\"3\"><data roomName=\"lobby\"></data></response>");

  // Entering a private room with its password leaves the lobby.
  EXPECT_EQ(b->roomLogin("backstage", "secret"), "<response action=\"roomLogin\" errorCode=\"0\" sid=\"2\"/>");
  // Leaving a room is announced as a disconnect, even though bobby stays connected and only
  // changes rooms.
  EXPECT_EQ(a->receiveBody(), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
  EXPECT_TRUE(other->silentFor(std::chrono::milliseconds(100)));
}

TEST_F(LoginTest, RoomUserLimitCountsOnlyTheSameDomain) {
  auto a = connect(), b = connect();
  a->login("user1", "small", "s");
  b->login("user2", "small", "s");
  EXPECT_THAT(a->roomLogin("solo"), HasSubstr("errorCode=\"0\""));
  EXPECT_THAT(b->roomLogin("solo"), HasSubstr("errorCode=\"22\""));
  // The room is full with this very user, so counting him against himself would give 22.
  EXPECT_THAT(a->roomLogin("solo"), HasSubstr("errorCode=\"0\""));  // re-entering its own room
}

}  // namespace
}  // namespace parlo::test
