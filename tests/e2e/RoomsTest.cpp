// Client-made rooms over real sockets: addRoom, addRoomGame and delRoom, the
// limits, private rooms, game rooms and their roll-back, who is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// demo: 2 rooms per user, 4 client-made rooms in all, 3 variables per user.
// solo: one room per user. closed: no rooms. novars: rooms but no variables.
// twin: a lobby of the same name as demo's.
std::string roomDomains() {
  // The two configured rooms of demo do not count towards maxRooms: RoomLimits gets four more made
  // before the domain is full.
  return R"(      <domain name="demo" password="demo" maxRooms="4" maxRoomsPerUser="2" maxVariables="10" maxVariablesPerUser="3">
        <room name="lobby" password=""/>
        <room name="vault" password="key" isPrivate="true"/>
      </domain>
      <domain name="solo" password="pw" maxRooms="10" maxRoomsPerUser="1">
        <room name="lobby" password=""/>
      </domain>
      <domain name="closed" password="pw" maxRooms="10" maxRoomsPerUser="0">
        <room name="lobby" password=""/>
      </domain>
      <domain name="novars" password="pw" maxRooms="10" maxRoomsPerUser="2" maxVariables="10" maxVariablesPerUser="0">
        <room name="lobby" password=""/>
      </domain>
      <domain name="twin" password="pw" maxRooms="10" maxRoomsPerUser="2">
        <room name="lobby" password=""/>
      </domain>
)";
}

// The whole body of an answer that carries no data. Tests compare it for equality, so the order of
// the attributes matters.
std::string answer(const std::string& action, const std::string& code, const std::string& sid) {
  return "<response action=\"" + action + "\" errorCode=\"" + code + "\" sid=\"" + sid + "\"/>";
}
// The name goes into the XML as it is, so callers write entities such as &amp; themselves, and
// extra has to begin with a space. The fixed sid 4 is what the expected answers repeat.
std::string addRoom(const std::string& name, const std::string& extra = "") {
  return "<addRoom sid=\"4\" name=\"" + name + "\"" + extra + "/>";
}
std::string delRoom(const std::string& name) { return "<delRoom sid=\"5\" name=\"" + name + "\"/>"; }
// The password is always "pw", so whoever enters a game room made here has to give it. The
// variables are raw XML, which lets tests send malformed or mixed content.
std::string game(const std::string& name, const std::string& variables, const std::string& extra = "") {
  return "<addRoomGame sid=\"6\" name=\"" + name + "\" password=\"pw\"" + extra + "><variables>" + variables +
         "</variables></addRoomGame>";
}
// Two child elements make two variables, score with the value 0 and turn with the value red, which
// fits within demo's three per user.
const std::string kScoreAndTurn = "<score>0</score><turn>red</turn>";

// Each test gets a fixture and so a server of its own, which is why the tests can reuse names such
// as table7. Most checks go over the socket. The two helpers look into the server's registries for
// what no answer shows, such as the stored limit or variables left without a room.
class RoomsTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(roomDomains())};

  // The stored record of a room, read under the registry lock.
  std::optional<TRoom> storedRoom(const std::string& domain, const std::string& name) {
    auto& reg = server.module().registries;
    // The server works on the same list while the test runs, so the lock is held for the whole
    // search. The record is returned as a copy and can be read after the lock is gone.
    ReaderLock lock(reg.registryLock);
    for (const TRoom& r : reg.rooms)
      if (r.domainName == domain && r.name == name) return r;
    return std::nullopt;
  }
  // Counts by the names stored in the variables and does not ask whether the room exists, so it
  // also finds variables that have outlived their room.
  size_t variablesOfRoom(const std::string& domain, const std::string& room) {
    auto& reg = server.module().registries;
    ReaderLock lock(reg.registryLock);
    size_t n = 0;
    for (const TVariable& v : reg.variables) n += v.domainName == domain && v.roomName == room;
    return n;
  }
};

// A name must have 4 to 25 characters: 3 and 26 give 103, 4 and 25 pass. A name in use gives 104,
// even if its room is private. An attribute value that cannot be read gives -1, be it a word, an
// empty flag or a number beyond 32 bits.
TEST_F(RoomsTest, AddRoomAnswers) {
  WireClient c(server.port());
  join(c, "alice", "");
  struct Case {
    std::string name;   // as written in the attribute
    std::string extra;  // further attributes
    std::string code;
  };
  for (const Case& k : std::vector<Case>{
           {"abc", "", "103"},
           {"abcd", "", "0"},
           {std::string(25, 'r'), "", "0"},
           {std::string(26, 'r'), "", "103"},
           {"", "", "103"},
           {"lobby", "", "104"},  // a configured room
           {"vault", "", "104"},  // a private configured room
           {"a &amp; &lt;b&gt;", "", "0"},
           {"odd1", " isPrivate=\"maybe\"", "-1"},
           {"odd2", " maxUsers=\"ten\"", "-1"},
           {"odd3", " isPermanent=\"\"", "-1"},
           {"odd4", " maxUsers=\"99999999999\"", "-1"},
       }) {
    SCOPED_TRACE(k.name + k.extra);
    c.send(wrap(addRoom(k.name, k.extra)));
    EXPECT_EQ(c.receiveBody(), answer("addRoom", k.code, "4"));
    // Four of the cases succeed, but alice may own only two rooms. Without this deletion the later
    // cases would answer 102, as the limit is checked before the name.
    if (k.code == "0") {
      EXPECT_EQ(codeOf(ask(c, delRoom(k.name), "delRoom")), "0");
    }
  }
  // A missing name is treated like an empty one.
  c.send(wrap("<addRoom sid=\"4\"/>"));
  EXPECT_EQ(c.receiveBody(), answer("addRoom", "103", "4"));
  // The name is taken once made.
  EXPECT_EQ(codeOf(ask(c, addRoom("mine"), "addRoom")), "0");
  // Alice owns just one room here, below her limit of two, so the answer is about the name and not
  // the limit.
  EXPECT_EQ(codeOf(ask(c, addRoom("mine"), "addRoom")), "104");
}

// 101 means that the domain allows its users no rooms at all; 102 means that a limit above zero
// has been reached, either the user's or the domain's.
TEST_F(RoomsTest, RoomLimits) {
  WireClient closed(server.port()), solo(server.port());
  join(closed, "cleo", "", "closed", "pw");
  EXPECT_EQ(codeOf(ask(closed, addRoom("room1"), "addRoom")), "101");
  EXPECT_EQ(codeOf(ask(closed, game("room1", kScoreAndTurn), "addRoomGame")), "101");

  // One per user: the second is refused until the first is gone.
  join(solo, "sola", "", "solo", "pw");
  EXPECT_EQ(codeOf(ask(solo, addRoom("room1"), "addRoom")), "0");
  EXPECT_EQ(codeOf(ask(solo, addRoom("room2"), "addRoom")), "102");
  EXPECT_EQ(codeOf(ask(solo, addRoom("ab"), "addRoom")), "102");  // the limit is checked before the name
  // Game rooms count against the same limit as plain ones.
  EXPECT_EQ(codeOf(ask(solo, game("room2", ""), "addRoomGame")), "102");
  EXPECT_EQ(codeOf(ask(solo, delRoom("room1"), "delRoom")), "0");
  EXPECT_EQ(codeOf(ask(solo, addRoom("room2"), "addRoom")), "0");

  // Two per user, four in the domain.
  WireClient a(server.port()), b(server.port()), c(server.port());
  join(a, "alice", "");
  join(b, "bobby", "");
  join(c, "carol", "");
  EXPECT_EQ(codeOf(ask(a, addRoom("alice1"), "addRoom")), "0");
  // A private room takes up a place too, so the third request is refused.
  EXPECT_EQ(codeOf(ask(a, addRoom("alice2", " isPrivate=\"true\""), "addRoom")), "0");
  EXPECT_EQ(codeOf(ask(a, addRoom("alice3"), "addRoom")), "102");
  EXPECT_EQ(codeOf(ask(b, addRoom("bobby1"), "addRoom")), "0");
  EXPECT_EQ(codeOf(ask(b, game("bobby2", ""), "addRoomGame")), "0");
  // Carol owns nothing yet, but alice1, alice2, bobby1 and bobby2 fill the domain's four places.
  // Deleting alice1 frees one at once, for any user.
  EXPECT_EQ(codeOf(ask(c, addRoom("carol1"), "addRoom")), "102");
  EXPECT_EQ(codeOf(ask(a, delRoom("alice1"), "delRoom")), "0");
  EXPECT_EQ(codeOf(ask(c, addRoom("carol1"), "addRoom")), "0");
}

// A missing limit, 0 or anything above 50 is stored as 50. Values from 1 to 50 are kept, and so is
// -1, which RoomEntryHonoursTheNewLimit shows letting several members in.
TEST_F(RoomsTest, MaxUsersOfANewRoom) {
  WireClient c(server.port());
  join(c, "alice", "");
  struct Case {
    std::string requested;
    int32_t stored;
  };
  for (const Case& k : std::vector<Case>{
           {"", 50}, {"0", 50}, {"80", 50}, {"51", 50}, {"50", 50}, {"3", 3}, {"1", 1}, {"-1", -1}}) {
    SCOPED_TRACE(k.requested);
    // The empty case leaves the attribute out altogether; it does not send an empty value.
    std::string extra = k.requested.empty() ? "" : " maxUsers=\"" + k.requested + "\"";
    ASSERT_EQ(codeOf(ask(c, addRoom("sized", extra), "addRoom")), "0");
    auto room = storedRoom("demo", "sized");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->maxUsers, k.stored);
    EXPECT_EQ(room->ownerNickName, "alice");
    EXPECT_EQ(room->ownerIp, "127.0.0.1");
    EXPECT_FALSE(room->isPermanent);
    // Every round uses the same name, so the room has to go before the next one or that would
    // answer 104.
    ASSERT_EQ(codeOf(ask(c, delRoom("sized"), "delRoom")), "0");
  }
}

TEST_F(RoomsTest, RoomEntryHonoursTheNewLimit) {
  WireClient owner(server.port()), b(server.port()), c(server.port()), d(server.port());
  join(owner, "alice", "");
  join(b, "bobby", "");
  join(c, "carol", "");
  join(d, "dolly", "");
  EXPECT_EQ(codeOf(ask(owner, addRoom("single", " maxUsers=\"1\""), "addRoom")), "0");
  EXPECT_EQ(codeOf(ask(owner, addRoom("open", " maxUsers=\"-1\" password=\"pw\""), "addRoom")), "0");
  // Making a room does not put its maker inside, so bobby takes the only place and carol is
  // refused with 22.
  EXPECT_EQ(codeOf(b.roomLogin("single")), "0");
  EXPECT_EQ(codeOf(c.roomLogin("single")), "22");
  for (WireClient* w : {&b, &c, &d}) EXPECT_EQ(codeOf(w->roomLogin("open", "pw")), "0");
  // Owning the room does not spare alice its password.
  EXPECT_EQ(codeOf(owner.roomLogin("open")), "21");  // the password counts
}

TEST_F(RoomsTest, PublicRoomIsAnnouncedToTheWholeDomain) {
  WireClient a(server.port()), inLobby(server.port()), roomless(server.port()), twin(server.port());
  join(a, "alice", "lobby");
  join(inLobby, "bobby", "lobby");
  join(roomless, "carol", "");
  join(twin, "tomas", "lobby", "twin", "pw");
  // Takes away what alice has been sent so far, such as the notice of bobby's arrival, so that the
  // next body she reads is the answer.
  pending(a);
  a.send(wrap(addRoom("a &amp; &lt;b&gt;", " category=\"fun\" content=\"c\" language=\"de\"")));
  EXPECT_EQ(a.receiveBody(), answer("addRoom", "0", "4"));
  // The name comes back escaped, just as it was sent, in the notice and in the room list alike.
  const std::string notice = "<received action=\"addRoom\" name=\"a &amp; &lt;b&gt;\" sentFrom=\"alice\"/>";
  // Bobby's queue needs no emptying first: after him nobody entered demo's lobby, as carol is in
  // no room and tomas is in the lobby of twin. Equality therefore also proves that nothing else
  // was sent.
  EXPECT_EQ(pending(inLobby), notice);
  EXPECT_EQ(pending(roomless), notice);
  EXPECT_EQ(pending(twin), "");
  EXPECT_EQ(pending(a), "");
  EXPECT_THAT(ask(roomless, "<roomList sid=\"1\"/>", "roomList"),
              HasSubstr("<room name=\"a &amp; &lt;b&gt;\" category=\"fun\" content=\"c\" language=\"de\"/>"));
  // Making a room does not move its maker.
  a.send(wrap("<myRoom sid=\"2\"/>"));
  EXPECT_THAT(a.receiveBody(), HasSubstr("roomName=\"lobby\""));
}

// Private means that the room is neither announced nor listed. Anyone who knows its name and
// password can still enter, and the flag may be written as 1 as well as true.
TEST_F(RoomsTest, PrivateRoomIsHiddenButCanBeEntered) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "lobby");
  join(b, "bobby", "lobby");
  pending(a);
  a.send(wrap(addRoom("hideout", " isPrivate=\"1\" password=\"psst\"")));
  EXPECT_EQ(a.receiveBody(), answer("addRoom", "0", "4"));
  EXPECT_EQ(pending(b), "");
  EXPECT_THAT(ask(b, "<roomList sid=\"1\"/>", "roomList"), Not(HasSubstr("hideout")));
  EXPECT_EQ(codeOf(b.roomLogin("hideout", "psst")), "0");
  // A hidden room still holds its name, so this answer does reveal that it exists.
  EXPECT_EQ(codeOf(ask(b, addRoom("hideout"), "addRoom")), "104");
}

TEST_F(RoomsTest, GameRoomWithScoreAndTurn) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "lobby");
  join(b, "bobby", "lobby");
  pending(a);
  a.send(wrap(game("table7", kScoreAndTurn, " maxUsers=\"4\"")));
  EXPECT_EQ(a.receiveBody(), answer("addRoomGame", "0", "6"));
  EXPECT_EQ(pending(b), "");
  auto room = storedRoom("demo", "table7");
  ASSERT_TRUE(room);
  // The request never asked for this: addRoomGame makes the room private by itself, which is why
  // bobby got no notice above.
  EXPECT_TRUE(room->isPrivate);
  EXPECT_EQ(room->maxUsers, 4);
  EXPECT_EQ(room->password, "pw");
  EXPECT_THAT(ask(b, "<roomList sid=\"1\"/>", "roomList"), Not(HasSubstr("table7")));
  // The variables are public ones of the maker.
  EXPECT_EQ(codeOf(b.roomLogin("table7", "pw")), "0");
  // The list is that of the room the asker is in, so bobby has to enter first.
  EXPECT_EQ(ask(b, "<variableList sid=\"3\"/>", "variableList"),
            "<response action=\"variableList\" errorCode=\"0\" sid=\"3\"><data variableCount=\"2\">"
            "<score>0</score><turn>red</turn></data></response>");
  // Bobby can read the maker's variables but not delete them; the same request from alice succeeds
  // below.
  EXPECT_EQ(codeOf(ask(b, "<delVariable sid=\"1\" name=\"turn\"/>", "delVariable")), "242");
  EXPECT_EQ(codeOf(a.roomLogin("table7", "pw")), "0");
  EXPECT_EQ(codeOf(ask(a, "<delVariable sid=\"1\" name=\"turn\"/>", "delVariable")), "0");
}

TEST_F(RoomsTest, GameRoomVariablesAreTheChildNodes) {
  WireClient a(server.port());
  join(a, "alice", "");
  struct Case {
    std::string variables, code, count, entries;
  };
  // A game without variables is still made, and its empty list answers 201. White space between
  // elements is ignored. The texts of nested elements are joined with a space, so the rows "x o"
  // and "o x" become "x o o x". Escaped text stays escaped.
  for (const Case& k : std::vector<Case>{
           {"", "201", "0", ""},
           {"\r\n  <score>0</score>\r\n  <turn>red</turn>\r\n", "0", "2", "<score>0</score><turn>red</turn>"},
           {"<board><row>x o</row><row>o x</row></board>", "0", "1", "<board>x o o x</board>"},
           {"<note>&lt;hi&gt;</note>", "0", "1", "<note>&lt;hi&gt;</note>"},
       }) {
    SCOPED_TRACE(k.variables);
    ASSERT_EQ(codeOf(ask(a, game("table9", k.variables), "addRoomGame")), "0");
    ASSERT_EQ(codeOf(a.roomLogin("table9", "pw")), "0");
    EXPECT_EQ(ask(a, "<variableList sid=\"3\"/>", "variableList"),
              "<response action=\"variableList\" errorCode=\"" + k.code + "\" sid=\"3\"><data variableCount=\"" +
                  k.count + "\">" + k.entries + "</data></response>");
    // The maker's variables go with the room. If they stayed, the rounds would add up to 2 + 1 + 1
    // = 4, over alice's limit of three.
    ASSERT_EQ(codeOf(ask(a, delRoom("table9"), "delRoom")), "0");
  }
}

// A game whose variables cannot all be made leaves nothing behind.
TEST_F(RoomsTest, FailedGameIsRolledBack) {
  WireClient a(server.port());
  join(a, "alice", "");
  struct Case {
    std::string variables, code;
  };
  // In most cases a valid variable comes before the bad one, so there is something to undo. A
  // three-letter name gives 233, a repeated name 234, and the fourth variable 232. Unlike white
  // space, CDATA and XML comments count as nodes and fail on their names.
  for (const Case& k : std::vector<Case>{
           {"<score>0</score><abc>red</abc>", "233"},
           {"<score>0</score><score>1</score>", "234"},
           {"<var1>1</var1><var2>2</var2><var3>3</var3><var4>4</var4>", "232"},  // 3 per user
           // Text between the variables is a node named "#text": no element name.
           {"<score>0</score>word<turn>red</turn>", "233"},
           {"word<score>0</score>", "233"},
           {"<score>0</score><![CDATA[x]]>", "233"},
           {"<score>0</score><!--x-->", "233"},
       }) {
    SCOPED_TRACE(k.variables);
    EXPECT_EQ(codeOf(ask(a, game("table7", k.variables), "addRoomGame")), k.code);
    EXPECT_FALSE(storedRoom("demo", "table7"));
    // Checked apart from the room, because variables can remain in the registry after their room
    // is gone.
    EXPECT_EQ(variablesOfRoom("demo", "table7"), 0u);
    EXPECT_EQ(codeOf(a.roomLogin("table7", "pw")), "21");
  }
  // Nothing of it counts against the limits.
  EXPECT_EQ(codeOf(ask(a, game("table7", kScoreAndTurn), "addRoomGame")), "0");
  // This is alice's second room, so her whole allowance is still there after seven failed games. A
  // leftover from any of them would give 102 here.
  EXPECT_EQ(codeOf(ask(a, addRoom("table8"), "addRoom")), "0");

  WireClient n(server.port());
  join(n, "nina", "", "novars", "pw");
  // With no variables allowed per user the first one fails with 231 and the room is undone. A game
  // that brings no variables passes in the same domain.
  EXPECT_EQ(codeOf(ask(n, game("table7", kScoreAndTurn), "addRoomGame")), "231");
  EXPECT_FALSE(storedRoom("novars", "table7"));
  EXPECT_EQ(codeOf(ask(n, game("table7", ""), "addRoomGame")), "0");
}

// A refusal over the name must not set off the roll-back, which would take away the room that
// already had it. The stored limit stays 50 instead of becoming 9, and the first two variables
// remain.
TEST_F(RoomsTest, GameWithTheNameOfAnExistingRoomChangesNothing) {
  WireClient a(server.port());
  join(a, "alice", "");
  ASSERT_EQ(codeOf(ask(a, game("table7", kScoreAndTurn), "addRoomGame")), "0");
  EXPECT_EQ(codeOf(ask(a, game("table7", "<other>1</other>", " maxUsers=\"9\""), "addRoomGame")), "104");
  EXPECT_EQ(codeOf(ask(a, game("lobby", "<other>1</other>"), "addRoomGame")), "104");
  EXPECT_EQ(storedRoom("demo", "table7")->maxUsers, 50);
  EXPECT_EQ(variablesOfRoom("demo", "table7"), 2u);
  EXPECT_EQ(variablesOfRoom("demo", "lobby"), 0u);
}

// The limit cannot be read, so the request fails as a whole and no room is made with a default in
// its place.
TEST_F(RoomsTest, UnreadableRequestsAnswerMinus1) {
  WireClient a(server.port());
  join(a, "alice", "");
  EXPECT_EQ(ask(a, game("table7", kScoreAndTurn, " maxUsers=\"four\""), "addRoomGame"), answer("addRoomGame", "-1", "6"));
  EXPECT_FALSE(storedRoom("demo", "table7"));
}

// 111 means that no such room exists in the sender's domain, which covers an empty name. 112 means
// that it exists but is not the sender's to delete, being configured or owned by someone else.
TEST_F(RoomsTest, DelRoomRefusals) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "");
  join(b, "bobby", "");
  ASSERT_EQ(codeOf(ask(a, addRoom("alices"), "addRoom")), "0");
  // The new room is public, so bobby has been told of it; that notice must go before his answers
  // are read.
  pending(b);
  struct Case {
    std::string name, code;
  };
  for (const Case& k : std::vector<Case>{{"nowhere", "111"}, {"", "111"}, {"lobby", "112"}, {"alices", "112"}}) {
    SCOPED_TRACE(k.name);
    b.send(wrap(delRoom(k.name)));
    EXPECT_EQ(b.receiveBody(), answer("delRoom", k.code, "5"));
  }
  EXPECT_TRUE(storedRoom("demo", "alices"));
  // A room of another domain is not found at all.
  WireClient t(server.port());
  join(t, "tomas", "", "twin", "pw");
  // Rooms are looked up within the sender's domain, so the answer is 111 and not 112.
  EXPECT_EQ(codeOf(ask(t, delRoom("alices"), "delRoom")), "111");
}

TEST_F(RoomsTest, DelPublicRoomTellsTheWholeDomain) {
  WireClient a(server.port()), inside(server.port()), lobby(server.port()), twin(server.port());
  join(a, "alice", "");
  ASSERT_EQ(codeOf(ask(a, addRoom("arena"), "addRoom")), "0");
  join(inside, "bobby", "arena");
  join(lobby, "carol", "lobby");
  join(twin, "tomas", "", "twin", "pw");
  // A room of the same name in another domain shows that deletion goes by domain as well as name:
  // tomas stays inside his and hears nothing.
  ASSERT_EQ(codeOf(ask(twin, addRoom("arena"), "addRoom")), "0");
  ASSERT_EQ(codeOf(twin.roomLogin("arena")), "0");
  pending(a);
  pending(lobby);

  const std::string notice = "<received action=\"delRoom\" name=\"arena\"/>";
  a.send(wrap(delRoom("arena")));
  // The notice reaches the sender before the answer does, so the order of these two reads matters.
  EXPECT_EQ(a.receiveBody(), notice);  // the sender too
  EXPECT_EQ(a.receiveBody(), answer("delRoom", "0", "5"));
  EXPECT_EQ(pending(inside), notice);
  EXPECT_EQ(pending(lobby), notice);
  EXPECT_EQ(pending(twin), "");
  // Who was inside is in no room now; the others stay where they were.
  EXPECT_EQ(ask(inside, "<myRoom sid=\"1\"/>", "myRoom"), answer("myRoom", "-4", "1"));
  EXPECT_THAT(ask(lobby, "<myRoom sid=\"1\"/>", "myRoom"), HasSubstr("roomName=\"lobby\""));
  EXPECT_THAT(ask(twin, "<myRoom sid=\"1\"/>", "myRoom"), HasSubstr("roomName=\"arena\""));
  EXPECT_TRUE(storedRoom("twin", "arena"));
}

TEST_F(RoomsTest, DelPrivateRoomTellsOnlyThoseInside) {
  WireClient a(server.port()), inside(server.port()), lobby(server.port());
  join(a, "alice", "lobby");
  ASSERT_EQ(codeOf(ask(a, addRoom("den1", " isPrivate=\"true\" password=\"k\""), "addRoom")), "0");
  join(inside, "bobby", "den1", "demo", "demo", "k");
  join(lobby, "carol", "lobby");
  pending(a);
  a.send(wrap(delRoom("den1")));
  // Alice made the room but is in the lobby, so she gets the answer alone, without the notice a
  // public room would have brought her.
  EXPECT_EQ(a.receiveBody(), answer("delRoom", "0", "5"));
  EXPECT_EQ(pending(inside), "<received action=\"delRoom\" name=\"den1\"/>");
  EXPECT_EQ(pending(lobby), "");
  EXPECT_EQ(ask(inside, "<myRoom sid=\"1\"/>", "myRoom"), answer("myRoom", "-4", "1"));
  // The deleted room answers like a wrong password does, with 21.
  EXPECT_EQ(codeOf(inside.roomLogin("den1", "k")), "21");
}

// Deleting a room removes its owner's variables and leaves those of other members, which stay
// filed under the domain and the room's name.
TEST_F(RoomsTest, OtherOwnersVariablesOutliveTheRoom) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "");
  ASSERT_EQ(codeOf(ask(a, addRoom("arena"), "addRoom")), "0");
  ASSERT_EQ(codeOf(a.roomLogin("arena")), "0");
  join(b, "bobby", "arena");
  EXPECT_EQ(codeOf(ask(a, "<addVariable sid=\"1\" name=\"alicevar\"><data>a</data></addVariable>", "addVariable")),
            "0");
  EXPECT_EQ(codeOf(ask(b, "<addVariable sid=\"1\" name=\"bobbyvar\"><data>b</data></addVariable>", "addVariable")),
            "0");
  EXPECT_EQ(codeOf(ask(a, delRoom("arena"), "delRoom")), "0");
  // Of the two variables only bobbyvar is left; alicevar went with alice's room.
  EXPECT_EQ(variablesOfRoom("demo", "arena"), 1u);
  // A room of the same name finds them again, whoever makes it.
  ASSERT_EQ(codeOf(ask(b, addRoom("arena"), "addRoom")), "0");
  ASSERT_EQ(codeOf(b.roomLogin("arena")), "0");
  // The new room is bobby's own, yet it starts with the variable he set in the old one.
  EXPECT_EQ(ask(b, "<variableList sid=\"3\"/>", "variableList"),
            "<response action=\"variableList\" errorCode=\"0\" sid=\"3\"><data variableCount=\"1\">"
            "<bobbyvar>b</bobbyvar></data></response>");
}

}  // namespace
}  // namespace parlo::test
