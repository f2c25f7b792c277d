// The rooms and room variables of a cluster are one set, whatever node a
// client is on: names and limits count every node's, the notices reach the
// members on every node, the clean-up after a leaving user (or the users of
// a node that died) runs wherever the rooms' members are, and a node that
// starts later, or again, finds the cluster's rooms and not its
// configuration's.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/AdminTool.h"
#include "support/ClusterConfig.h"
#include "support/ClusterTestSupport.h"
#include "support/NodeProcess.h"
#include "support/ProtocolSteps.h"
#include "support/RedisServer.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Small limits, so that two nodes' users reach them together.
std::string roomDomains() {
  return R"(      <domain name="demo" password="demo" maxRooms="3" maxRoomsPerUser="2" maxVariables="3" maxVariablesPerUser="2">
        <room name="lobby" password="" category="general">
          <variable name="topic">Welcome</variable>
        </room>
      </domain>
)";
}

std::string addRoom(const std::string& name, const std::string& extra = "") {
  return "<addRoom sid=\"4\" name=\"" + name + "\"" + extra + "/>";
}
std::string addVariable(const std::string& name, const std::string& value = "v") {
  return "<addVariable sid=\"7\" name=\"" + name + "\"><data>" + value + "</data></addVariable>";
}
std::string setVariable(const std::string& name, const std::string& value) {
  return "<setVariable sid=\"8\" name=\"" + name + "\"><data>" + value + "</data></setVariable>";
}
// A room and two variables: three marks on the maker's room tally.
const std::string game = "<addRoomGame sid=\"6\" name=\"game1\"><variables><aaaa/><bbbb/></variables></addRoomGame>";

std::string codeOfAsk(WireClient& c, const std::string& request, const std::string& action) {
  return codeOf(ask(c, request, action));
}

class ClusterRoomsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REDIS_OR_SKIP();
    redis = std::make_unique<RedisServer>();
    a = node("node-a");
    b = node("node-b");
    ASSERT_TRUE(a->module().socketServerActive() && b->module().socketServerActive()) << a->logText("Error-");
  }
  std::unique_ptr<TestServer> node(const std::string& name) {
    return std::make_unique<TestServer>(nodeConfig(attrs(*redis, name), roomDomains()), "", ModuleOptions{},
                                        std::vector<std::pair<std::string, std::string>>{{"admin.config", adminConfig()}});
  }
  static std::unique_ptr<WireClient> user(TestServer& node, const std::string& nick, const std::string& room) {
    auto c = std::make_unique<WireClient>(node.currentPort());
    join(*c, nick, room);
    return c;
  }
  std::unique_ptr<RedisServer> redis;
  std::unique_ptr<TestServer> a, b;
};

TEST_F(ClusterRoomsTest, RoomNamesLimitsAndNoticesSpanTheNodes) {
  auto alice = user(*a, "alice", "lobby");
  auto bobby = user(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);

  // A room made on one node is announced, listed and taken on the other.
  EXPECT_EQ(codeOfAsk(*alice, addRoom("chat1"), "addRoom"), "0");
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"addRoom\" name=\"chat1\" sentFrom=\"alice\"/>");
  EXPECT_THAT(ask(*bobby, "<roomList sid=\"1\"/>", "roomList"), HasSubstr("<room name=\"chat1\""));
  EXPECT_EQ(codeOfAsk(*bobby, addRoom("chat1"), "addRoom"), "104");
  // A private room is not announced.
  EXPECT_EQ(codeOfAsk(*alice, addRoom("priv", " isPrivate=\"true\""), "addRoom"), "0");
  EXPECT_EQ(pending(*bobby), "");
  // Two per user, three in the domain, counted over both nodes.
  EXPECT_EQ(codeOfAsk(*alice, addRoom("chat2"), "addRoom"), "102");
  EXPECT_EQ(codeOfAsk(*bobby, addRoom("chat3"), "addRoom"), "0");
  EXPECT_EQ(codeOfAsk(*bobby, addRoom("chat4"), "addRoom"), "102");
  EXPECT_EQ(codeOfAsk(*bobby, addRoom("abc"), "addRoom"), "102");  // the limit comes before the name's length

  // Bobby, on node b, enters alice's room; only its maker deletes it, and
  // its members on every node are told and in no room then.
  EXPECT_EQ(codeOf(bobby->roomLogin("chat1")), "0");
  EXPECT_EQ(codeOfAsk(*bobby, "<delRoom sid=\"9\" name=\"chat1\"/>", "delRoom"), "112");
  EXPECT_EQ(codeOfAsk(*bobby, "<delRoom sid=\"9\" name=\"nowhere\"/>", "delRoom"), "111");
  pending(*alice);
  EXPECT_EQ(codeOfAsk(*alice, "<delRoom sid=\"9\" name=\"chat1\"/>", "delRoom"), "0");
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"delRoom\" name=\"chat1\"/>");
  EXPECT_EQ(codeOfAsk(*bobby, "<myRoom sid=\"1\"/>", "myRoom"), "-4");
  EXPECT_EQ(codeOf(bobby->roomLogin("chat1")), "21");
  // Its place counts no more: the name and the maker's place are free again.
  EXPECT_EQ(codeOfAsk(*alice, addRoom("chat1"), "addRoom"), "0");
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"addRoom\" name=\"chat1\" sentFrom=\"alice\"/>");
}

TEST_F(ClusterRoomsTest, RoomVariablesAndTheirLimitsAreShared) {
  auto alice = user(*a, "alice", "lobby");
  auto bobby = user(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);

  EXPECT_EQ(codeOfAsk(*alice, addVariable("aaaa"), "addVariable"), "0");
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"addVariable\" sentFrom=\"alice\"><data><aaaa>v</aaaa></data></received>");
  EXPECT_THAT(ask(*bobby, "<getVariable sid=\"2\" name=\"aaaa\"/>", "getVariable"), HasSubstr("<aaaa>v</aaaa>"));
  EXPECT_EQ(codeOfAsk(*bobby, addVariable("aaaa"), "addVariable"), "234");
  EXPECT_EQ(codeOfAsk(*bobby, addVariable("bad name"), "addVariable"), "233");
  EXPECT_EQ(codeOfAsk(*bobby, addVariable("bbbb"), "addVariable"), "0");
  EXPECT_EQ(alice->receiveBody(), "<received action=\"addVariable\" sentFrom=\"bobby\"><data><bbbb>v</bbbb></data></received>");
  EXPECT_EQ(codeOfAsk(*alice, addVariable("cccc", "w"), "addVariable"), "0");
  // Three in the room, counted over both nodes (the configured one not counted).
  EXPECT_EQ(codeOfAsk(*bobby, addVariable("dddd"), "addVariable"), "232");
  pending(*bobby);

  // Changes of anyone's variable, the configured one's too, reach every node.
  EXPECT_EQ(codeOfAsk(*bobby, setVariable("aaaa", "new"), "setVariable"), "0");
  EXPECT_EQ(codeOfAsk(*bobby, setVariable("topic", "News"), "setVariable"), "0");
  EXPECT_EQ(alice->receiveBody(), "<received action=\"setVariable\" sentFrom=\"bobby\"><data><aaaa>new</aaaa></data></received>");
  EXPECT_EQ(alice->receiveBody(), "<received action=\"setVariable\" sentFrom=\"bobby\"><data><topic>News</topic></data></received>");
  EXPECT_EQ(codeOfAsk(*bobby, setVariable("none", "x"), "setVariable"), "221");
  const std::string list = ask(*alice, "<variableList sid=\"3\"/>", "variableList");
  EXPECT_THAT(list, HasSubstr("variableCount=\"4\""));
  EXPECT_THAT(list, HasSubstr("<topic>News</topic><aaaa>new</aaaa><bbbb>v</bbbb><cccc>w</cccc>"));

  // Only its maker deletes a variable; every member is told, the maker too.
  EXPECT_EQ(codeOfAsk(*bobby, "<delVariable sid=\"5\" name=\"aaaa\"/>", "delVariable"), "242");
  EXPECT_EQ(codeOfAsk(*bobby, "<delVariable sid=\"5\" name=\"zzzz\"/>", "delVariable"), "241");
  EXPECT_EQ(codeOfAsk(*alice, "<delVariable sid=\"5\" name=\"aaaa\"/>", "delVariable"), "0");
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"delVariable\" name=\"aaaa\"/>");
  EXPECT_EQ(codeOfAsk(*bobby, addVariable("dddd"), "addVariable"), "0");
}

TEST_F(ClusterRoomsTest, AdministratorsListTheClustersRoomsAndVariables) {
  auto alice = user(*a, "alice", "lobby");
  EXPECT_EQ(codeOfAsk(*alice, addRoom("chat1"), "addRoom"), "0");
  EXPECT_EQ(codeOfAsk(*alice, addVariable("aaaa"), "addVariable"), "0");
  WireClient admin(b->currentPort());
  EXPECT_EQ(codeOfAsk(admin, "<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>", "adminLogin"), "0");
  // Node b has them once its subscriber has brought the changes.
  std::string rooms, variables;
  EXPECT_TRUE(eventually([&] {
    rooms = ask(admin, "<adminRoomList domain=\"demo\" sid=\"2\"/>", "adminRoomList");
    variables = ask(admin, "<adminVariableList domain=\"demo\" room=\"lobby\" sid=\"3\"/>", "adminVariableList");
    return variables.find("variableCount=\"2\"") != std::string::npos;
  }, 5s)) << variables;
  EXPECT_THAT(rooms, HasSubstr("roomCount=\"2\""));
  EXPECT_THAT(rooms, HasSubstr("name=\"chat1\""));
  EXPECT_THAT(variables, HasSubstr("name=\"aaaa\" isPrivate=\"False\" parentNickName=\"alice\""));
}

// A user who made three rooms leaves on node a: the members of its rooms on
// node b hear of each room's end, as on one server.
TEST_F(ClusterRoomsTest, TheCleanUpAfterAUserReachesItsRoomsMembersOnEveryNode) {
  auto bobby = user(*b, "bobby", "lobby");
  auto maker = user(*a, "maker", "");
  EXPECT_EQ(codeOfAsk(*maker, addRoom("room1"), "addRoom"), "0");
  // A game's variables mark both tallies: the third room comes from them.
  EXPECT_EQ(codeOfAsk(*maker, game, "addRoomGame"), "0");
  // Node b has the rooms once it has told of the first (the game is private).
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"addRoom\" name=\"room1\" sentFrom=\"maker\"/>");
  EXPECT_EQ(codeOf(bobby->roomLogin("room1")), "0");
  auto carol = user(*b, "carol", "");
  EXPECT_TRUE(eventually([&] { return codeOf(carol->roomLogin("game1")) == "0"; }, 5s));
  EXPECT_EQ(pending(*bobby), "");

  maker.reset();
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"delRoom\" name=\"room1#game1\"/>");
  EXPECT_EQ(carol->receiveBody(), "<received action=\"delRoom\" name=\"room1#game1\"/>");
  EXPECT_EQ(codeOfAsk(*bobby, "<myRoom sid=\"1\"/>", "myRoom"), "-4");
  EXPECT_THAT(ask(*carol, "<roomList sid=\"1\"/>", "roomList"), Not(HasSubstr("room1")));
  // The maker's tallies went with it: two rooms of a new session stay.
  auto again = user(*a, "maker", "");
  EXPECT_EQ(codeOfAsk(*again, addRoom("room2"), "addRoom"), "0");
  again.reset();
  auto onB = loginOnceFree(b->port(), "maker");
  ASSERT_TRUE(onB);
  EXPECT_EQ(codeOf(onB->roomLogin("room2")), "0");
}

// A node that starts later, or again, takes the cluster's rooms and
// variables: the configured ones only seed an empty store.
TEST_F(ClusterRoomsTest, ANodeStartingAgainFindsTheClustersRoomsAndVariables) {
  auto alice = user(*a, "alice", "lobby");
  EXPECT_EQ(codeOfAsk(*alice, addRoom("kept1", " isPermanent=\"true\""), "addRoom"), "0");
  EXPECT_EQ(codeOfAsk(*alice, setVariable("topic", "Changed"), "setVariable"), "0");

  b->stopSocketServer();
  b->startSocketServer();
  auto c = node("node-c");
  for (TestServer* n : {b.get(), c.get()}) {
    ASSERT_TRUE(n->module().socketServerActive());
    auto bobby = user(*n, n == b.get() ? "bobby" : "carol", "lobby");
    EXPECT_THAT(ask(*bobby, "<roomList sid=\"1\"/>", "roomList"), HasSubstr("<room name=\"kept1\""));
    EXPECT_THAT(ask(*bobby, "<getVariable sid=\"2\" name=\"topic\"/>", "getVariable"),
                HasSubstr("<topic>Changed</topic>"));
  }
}

// A change published while a node's subscriber was cut off does not reach
// it; the node loads the store's rooms again once it is back.
TEST_F(ClusterRoomsTest, ANodeThatMissedAChangeLoadsTheRoomsAgain) {
  auto alice = user(*a, "alice", "lobby");
  auto bobby = user(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);
  ASSERT_TRUE(redis->command({"CLIENT", "KILL", "TYPE", "pubsub"}).ok());
  EXPECT_EQ(codeOfAsk(*alice, addRoom("late1"), "addRoom"), "0");
  EXPECT_TRUE(eventually([&] {
    return ask(*bobby, "<roomList sid=\"1\"/>", "roomList").find("late1") != std::string::npos;
  }, 5s));
  // And the changes after it come as before.
  pending(*bobby);
  EXPECT_EQ(codeOfAsk(*alice, addRoom("late2"), "addRoom"), "0");
  EXPECT_EQ(bobby->receiveUntil("late2"), "<received action=\"addRoom\" name=\"late2\" sentFrom=\"alice\"/>");
}

// A node killed without a word: the survivor that reaps it cleans up after
// its users as after users who left.
TEST(ClusterRoomsDeathTest, TheRoomsOfAKilledNodesUserGoAsAtItsLeave) {
  REDIS_OR_SKIP();
  RedisServer redis;
  NodeProcess killed(PARLO_BASIC_PATH, nodeConfig(attrs(redis, "killed"), roomDomains()));
  ASSERT_NE(killed.port, 0) << killed.process->output();
  TestServer survivor(nodeConfig(attrs(redis, "survivor"), roomDomains()));
  ASSERT_TRUE(survivor.module().socketServerActive());
  WireClient maker(killed.port);
  join(maker, "maker", "lobby");
  EXPECT_EQ(codeOfAsk(maker, addRoom("room1"), "addRoom"), "0");
  EXPECT_EQ(codeOfAsk(maker, game, "addRoomGame"), "0");
  WireClient bobby(survivor.port()), carol(survivor.port());
  join(bobby, "bobby", "room1");
  join(carol, "carol", "lobby");

  killed.process->signal(SIGKILL);
  killed.process->wait();
  // Within nodeTimeOut + 2 s (with room for the sanitizer builds): the
  // maker's room hears it leave, then the members of its rooms their end.
  EXPECT_EQ(carol.receiveBody(10s), "<received action=\"disconnect\" sentFrom=\"maker\"/>");
  EXPECT_EQ(bobby.receiveBody(10s), "<received action=\"delRoom\" name=\"room1#game1\"/>");
  EXPECT_EQ(codeOf(bobby.roomLogin("game1")), "21");
}

}  // namespace
}  // namespace parlo::test
