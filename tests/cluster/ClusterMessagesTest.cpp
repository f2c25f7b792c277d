// Clients on different nodes of a cluster see what clients of one server
// see: room entries and their limits, leave notices, messages to a user and
// to a room (each sender's in order), and the leave of a node that died.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "admin/AdminHttpServer.h"
#include "cluster/StoreSubscriber.h"
#include "support/AdminTool.h"
#include "support/ClusterConfig.h"
#include "support/ClusterTestSupport.h"
#include "support/HaproxyServer.h"
#include "support/NodeProcess.h"
#include "support/ProtocolSteps.h"
#include "support/RedisServer.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using namespace std::chrono_literals;

std::string userMsg(const std::string& to, const std::string& text, const std::string& sid = "5") {
  return wrap("<userMsg sendTo=\"" + to + "\" sid=\"" + sid + "\"><data>" + text + "</data></userMsg>");
}
std::string roomMsg(const std::string& text, const std::string& sid = "6") {
  return wrap("<roomMsg sid=\"" + sid + "\"><data>" + text + "</data></roomMsg>");
}

// Run twice: the clients connect to the nodes themselves, or each through a
// HAProxy frontend of its node that sends the PROXY protocol, from another
// loopback address than the balancer's, which the nodes must see.
class ClusterMessagesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    REDIS_OR_SKIP();
    if (throughBalancer()) HAPROXY_OR_SKIP();
    redis = std::make_unique<RedisServer>();
    a = std::make_unique<TestServer>(config("node-a"), "", ModuleOptions{}, files());
    b = std::make_unique<TestServer>(config("node-b"), "", ModuleOptions{}, files());
    ASSERT_TRUE(a->module().socketServerActive() && b->module().socketServerActive()) << a->logText("Error-");
    if (throughBalancer()) balancer = std::make_unique<HaproxyServer>(std::vector<uint16_t>{a->port(), b->port()});
  }
  bool throughBalancer() const { return GetParam(); }
  std::string config(const std::string& node) const {
    std::string c = nodeConfig(attrs(*redis, node));
    return throughBalancer() ? trustingProxies(c, {"127.0.0.1"}) : c;
  }
  static std::vector<std::pair<std::string, std::string>> files() { return {{"admin.config", adminConfig()}}; }
  // A connection to `node` from `source` (directly, or through its frontend).
  std::unique_ptr<WireClient> connectTo(TestServer& node, const std::string& source = "127.0.0.2") {
    return throughBalancer()
               ? std::make_unique<WireClient>(balancer->frontendPort(&node == a.get() ? 0 : 1), "127.0.0.1", source)
               : std::make_unique<WireClient>(node.port(), "127.0.0.1", source);
  }
  std::unique_ptr<WireClient> onNode(TestServer& node, const std::string& nick, const std::string& room = "",
                                     const std::string& source = "127.0.0.2") {
    auto c = connectTo(node, source);
    EXPECT_EQ(codeOf(c->login(nick)), "0") << nick;
    if (!room.empty()) {
      EXPECT_EQ(codeOf(c->roomLogin(room)), "0") << nick << " into " << room;
    }
    return c;
  }
  std::unique_ptr<RedisServer> redis;
  std::unique_ptr<TestServer> a, b;
  std::unique_ptr<HaproxyServer> balancer;
};

INSTANTIATE_TEST_SUITE_P(Clients, ClusterMessagesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "ThroughHaproxy" : "Direct");
                         });

TEST_P(ClusterMessagesTest, RoomEntriesLimitsAndLeavesReachEveryNode) {
  auto alice = onNode(*a, "alice", "lobby");
  auto bobby = onNode(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);

  // games holds 2, counted over both nodes.
  auto carol = onNode(*a, "carol", "games");
  EXPECT_EQ(codeOf(bobby->roomLogin("games")), "0");
  EXPECT_EQ(alice->receiveBody(), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
  EXPECT_EQ(carol->receiveBody(), "<received action=\"roomLogin\" sentFrom=\"bobby\"><data room=\"games\"/></received>");
  auto dave = onNode(*a, "davey");
  EXPECT_EQ(codeOf(dave->roomLogin("games")), "22");
  // Entering the room one is in counts oneself out.
  EXPECT_EQ(codeOf(bobby->roomLogin("games")), "0");
  EXPECT_EQ(carol->receiveBody(), "<received action=\"roomLogin\" sentFrom=\"bobby\"><data room=\"games\"/></received>");

  // userList: this node's users, then the others'.
  auto erin = onNode(*b, "erin");
  EXPECT_EQ(codeOf(erin->roomLogin("games")), "22");
  EXPECT_EQ(codeOf(erin->roomLogin("lobby")), "0");
  EXPECT_EQ(alice->receiveBody(), "<received action=\"roomLogin\" sentFrom=\"erin\"><data room=\"lobby\"/></received>");
  erin->send(wrap("<userList sid=\"7\"/>"));
  EXPECT_EQ(erin->receiveBody(), "<response action=\"userList\" errorCode=\"0\" sid=\"7\"><data userCount=\"2\">"
                                 "<nickName>erin</nickName><nickName>alice</nickName></data></response>");

  // Through the balancer too the nodes see the clients' own address.
  EXPECT_THAT(b->logText("Server-"), ::testing::HasSubstr("Login: erin [127.0.0.2]"));

  // A leave on node b is heard on node a, and frees the place.
  bobby.reset();
  EXPECT_EQ(carol->receiveBody(), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
  EXPECT_TRUE(eventually([&] { return codeOf(dave->roomLogin("games")) == "0"; }, 5s));
  EXPECT_TRUE(alice->silentFor(200ms));
}

// Two users on two nodes move from one room to another at the same moment,
// many times over. As on one server, whichever moves first is told of the
// other's entry and nothing else, and the other only of the first one's
// leave: each hears exactly one notice, never both of the other's.
TEST_P(ClusterMessagesTest, OfTwoMovesAtOnceEachUserHearsOnlyWhatOneServerWouldTellIt) {
  auto alice = onNode(*a, "alice", "lobby");
  auto bobby = onNode(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);
  const std::string rooms[] = {"lobby", "games"};
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string room = rooms[round % 2];
    const std::string request = wrap("<roomLogin room=\"" + room + "\" sid=\"2\"/>");
    alice->send(request);
    bobby->send(request);
    // Everything each hears, until it has been quiet for a while.
    auto heard = [](WireClient& c) {
      std::string all;
      for (std::string body; !(body = c.receiveBody(150ms)).empty();) all += body + "\n";
      return all;
    };
    const std::string heardByAlice = heard(*alice), heardByBobby = heard(*bobby);
    const std::string seen = "alice: " + heardByAlice + "bobby: " + heardByBobby;
    for (const std::string* h : {&heardByAlice, &heardByBobby}) {
      EXPECT_EQ(occurrences(*h, "<response action=\"roomLogin\" errorCode=\"0\""), 1u) << seen;
      EXPECT_EQ(occurrences(*h, "<received "), 1u) << seen;
    }
    EXPECT_EQ(occurrences(heardByAlice + heardByBobby, "action=\"disconnect\""), 1u) << seen;
  }
}

TEST_P(ClusterMessagesTest, MessagesToAUserAndToARoomCrossNodes) {
  auto alice = onNode(*a, "alice", "lobby");
  auto bobby = onNode(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);

  struct Case {
    std::string to;
    std::string code;
  } cases[] = {{"bobby", "0"}, {"BOBBY", "33"}, {"nobody", "33"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    alice->send(userMsg(c.to, "hi"));
    EXPECT_EQ(alice->receiveBody(),
              "<response action=\"userMsg\" type=\"message\" errorCode=\"" + c.code + "\" sid=\"5\"/>");
  }
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"userMsg\" sentFrom=\"alice\" type=\"message\"><data>hi</data></received>");

  // Alone on its node but not in the room: no 42; each sender's messages in order.
  constexpr int kMessages = 30;
  for (int i = 0; i < kMessages; ++i) alice->send(roomMsg("m" + std::to_string(i)));
  for (int i = 0; i < kMessages; ++i) {
    const std::string copy = "<received action=\"roomMsg\" sentFrom=\"alice\"><data>m" + std::to_string(i) + "</data></received>";
    EXPECT_EQ(bobby->receiveBody(), copy);
    EXPECT_EQ(alice->receiveBody(), copy);
    EXPECT_EQ(alice->receiveBody(), "<response action=\"roomMsg\" errorCode=\"0\" sid=\"6\"/>");
  }
  // Nobody else anywhere: 42, and the sender's own copy still comes.
  bobby.reset();
  EXPECT_EQ(alice->receiveBody(), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
  EXPECT_TRUE(eventually([&] {
    alice->send(roomMsg("alone"));
    alice->receiveBody();
    return codeOf(alice->receiveBody()) == "42";
  }, 5s));
}

TEST_P(ClusterMessagesTest, AdministrationReachesEveryNode) {
  auto admin = connectTo(*a);
  admin->send(wrap("<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>"));
  ASSERT_EQ(codeOf(admin->receiveBody()), "0");
  auto carol = onNode(*a, "carol", "lobby");
  auto bobby = onNode(*b, "bobby", "lobby", "127.0.0.3");
  EXPECT_EQ(carol->receiveBody(), kBobbyEntersLobby);

  // The administrators' copies of a room's messages come from every node.
  bobby->send(roomMsg("hello"));
  const std::string copy = "<received action=\"roomMsg\" sentFrom=\"bobby\"><data>hello</data></received>";
  EXPECT_EQ(admin->receiveBody(), copy);
  EXPECT_EQ(carol->receiveBody(), copy);

  // The users' list covers every node: this node's connections, then the
  // users logged in on the others; its filters apply to both.
  struct ListCase {
    std::string filters, users;
  } lists[] = {
      {"", "<user room=\"lobby\" nickName=\"carol\"/><user room=\"lobby\" nickName=\"bobby\"/>"},
      {"domain=\"demo\" room=\"lobby\"",
       "<user room=\"lobby\" nickName=\"carol\"/><user room=\"lobby\" nickName=\"bobby\"/>"},
      {"domain=\"demo\" room=\"games\"", ""},
      {"domain=\"other\"", ""},
  };
  for (const ListCase& l : lists) {
    SCOPED_TRACE(l.filters);
    admin->send(wrap("<adminUserList " + l.filters + " sid=\"2\"/>"));
    EXPECT_EQ(admin->receiveUntil("action=\"adminUserList\""),
              "<response action=\"adminUserList\" errorCode=\"0\" sid=\"2\"><data userCount=\"" +
                  std::to_string(occurrences(l.users, "<user ")) + "\">" + l.users + "</data></response>");
  }

  // adminMsg to a user and to a room on every node.
  struct Case {
    std::string who, sendTo;
    std::vector<WireClient*> reached;
  } cases[] = {{"user", "bobby", {bobby.get()}}, {"room", "lobby", {bobby.get(), carol.get()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    admin->send(wrap("<adminMsg who=\"" + c.who + "\" sendTo=\"" + c.sendTo + "\" sid=\"3\"><data>note</data></adminMsg>"));
    EXPECT_EQ(codeOf(admin->receiveUntil("action=\"adminMsg\"")), "0");
    for (WireClient* reached : c.reached)
      EXPECT_EQ(reached->receiveUntil("adminMsg"), "<received action=\"adminMsg\" sentFrom=\"admin\"><data>note</data></received>");
  }

  // adminBan of a user on the other node: its notice, its room's leave
  // notice on every node, and its address refused by every node.
  admin->send(wrap("<adminBan sendTo=\"bobby\" sid=\"4\"><data>go</data></adminBan>"));
  EXPECT_EQ(codeOf(admin->receiveUntil("action=\"adminBan\"")), "0");
  EXPECT_EQ(bobby->receiveUntil("adminBan"), "<received action=\"adminBan\" sentFrom=\"admin\">go</received>");
  EXPECT_TRUE(bobby->closedByPeer());
  EXPECT_EQ(carol->receiveUntil("disconnect"), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
  EXPECT_TRUE(eventually([&] { return connectTo(*a, "127.0.0.3")->closedByPeer(1s); }, 5s));
  EXPECT_THAT(a->logText("Server-"), ::testing::HasSubstr("Socket disconnect black-list: 127.0.0.3"));
  admin->send(wrap("<adminBan sendTo=\"nobody\" sid=\"5\"><data>go</data></adminBan>"));
  EXPECT_EQ(codeOf(admin->receiveUntil("action=\"adminBan\"")), "1021");
}

// The HTTP administration of one node lists and bans the users of every node.
TEST_P(ClusterMessagesTest, HttpAdministrationCoversEveryNode) {
  auto carol = onNode(*a, "carol", "lobby");
  auto bobby = onNode(*b, "bobby", "lobby", "127.0.0.3");
  EXPECT_EQ(carol->receiveBody(), kBobbyEntersLobby);
  AdminTool tool(a->module().adminServer().boundPorts().front());
  ASSERT_EQ(status(tool.login()), "0");
  const std::string clients = tool.command("clientlist").body;
  EXPECT_THAT(clients, ::testing::HasSubstr("nickName=\"carol\" domain=\"demo\" room=\"lobby\""));
  EXPECT_THAT(clients, ::testing::HasSubstr("host=\"\" nickName=\"bobby\" domain=\"demo\" room=\"lobby\""));
  EXPECT_THAT(tool.command("roomlist").body,
              ::testing::HasSubstr("<room name=\"lobby\" isPrivate=\"False\" members=\"2\"/>"));

  EXPECT_EQ(status(tool.command("ban", {{"nickName", "bobby"}, {"msg", "go"}})), "0");
  EXPECT_EQ(bobby->receiveUntil("adminBan"), "<received action=\"adminBan\" sentFrom=\"admin\">go</received>");
  EXPECT_EQ(carol->receiveUntil("disconnect"), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
  EXPECT_TRUE(eventually([&] { return connectTo(*a, "127.0.0.3")->closedByPeer(1s); }, 5s));
}

// The administrators' three-tries record is the cluster's: the attempts
// from one address count on every node, and a success anywhere clears it.
TEST_P(ClusterMessagesTest, AdministratorLoginTriesCountOnEveryNode) {
  auto tryLogin = [&](TestServer& node, const std::string& password) {
    auto c = connectTo(node, "127.0.0.3");
    c->send(wrap("<adminLogin user=\"root\" password=\"" + password + "\" sid=\"1\"/>"));
    return codeOf(c->receiveBody());
  };
  auto attemptsOn = [&](TestServer& node) { return node.module().admin.loginAttempts.attemptsFrom("127.0.0.3"); };
  auto bothSee = [&](int attempts) {
    return eventually([&] { return attemptsOn(*a) == attempts && attemptsOn(*b) == attempts; }, 5s);
  };
  for (TestServer* node : {a.get(), b.get()}) EXPECT_EQ(tryLogin(*node, "wrongpass"), "1001");
  ASSERT_TRUE(bothSee(2));
  EXPECT_EQ(tryLogin(*a, "rootpass1"), "0");
  ASSERT_TRUE(bothSee(0));
  for (TestServer* node : {a.get(), b.get(), a.get()}) EXPECT_EQ(tryLogin(*node, "wrongpass"), "1001");
  ASSERT_TRUE(bothSee(3));
  // The fourth, on the node that saw one: locked out, the right password too.
  EXPECT_EQ(tryLogin(*b, "rootpass1"), "1004");
  EXPECT_EQ(attemptsOn(*b), 4);
}

// With no administrator logged in anywhere, the copies of the clients'
// messages for administrators are not published at all; an administrator
// logging in on another node gets them from the next message on.
TEST_P(ClusterMessagesTest, CopiesForAdministratorsCrossNodesOnlyWhileSomeNodeHasOne) {
  std::atomic<int> adminBusMessages{0};
  std::atomic<bool> listening{false};
  cluster::StoreChannelOptions options;
  options.address = *parseStoreAddress(redis->address());
  cluster::StoreSubscriber adminBus(
      options, [&](const std::string&, const std::string&, const std::string&) { ++adminBusMessages; },
      [&] { listening = true; });
  adminBus.subscribe(cluster::kAdminBusChannel);
  adminBus.start();
  ASSERT_TRUE(eventually([&] { return listening.load(); }, 5s));
  auto alice = onNode(*a, "alice", "lobby");
  auto bobby = onNode(*b, "bobby", "lobby");
  EXPECT_EQ(alice->receiveBody(), kBobbyEntersLobby);
  const std::string copy = "<received action=\"roomMsg\" sentFrom=\"alice\"><data>m</data></received>";
  auto sendRoomMsg = [&] {
    alice->send(roomMsg("m"));
    EXPECT_EQ(bobby->receiveBody(), copy);
    EXPECT_EQ(alice->receiveUntil("<response action=\"roomMsg\""), "<response action=\"roomMsg\" errorCode=\"0\" sid=\"6\"/>");
  };
  // The bus reaches this test's subscriber on a connection of its own: a
  // count is read once it has had time to settle.
  auto settledCount = [&] {
    std::this_thread::sleep_for(300ms);
    return adminBusMessages.load();
  };
  // Node a learns at its next heartbeat that no node has an administrator;
  // from then on its messages publish nothing on the administrators' bus.
  ASSERT_TRUE(eventually([&] {
    const int before = adminBusMessages;
    sendRoomMsg();
    return settledCount() == before;
  }, 5s));
  const int quiet = adminBusMessages;
  for (int i = 0; i < 5; ++i) sendRoomMsg();
  EXPECT_EQ(settledCount(), quiet);

  auto admin = connectTo(*b, "127.0.0.3");
  admin->send(wrap("<adminLogin user=\"root\" password=\"rootpass1\" sid=\"1\"/>"));
  ASSERT_EQ(codeOf(admin->receiveBody()), "0");
  // Once node a has heard the announcement, each message is copied once.
  ASSERT_TRUE(eventually([&] {
    sendRoomMsg();
    return !admin->receiveBody(200ms).empty();
  }, 5s));
  while (!admin->receiveBody(200ms).empty()) {
  }
  const int before = settledCount();
  sendRoomMsg();
  EXPECT_EQ(admin->receiveBody(), copy);
  EXPECT_EQ(settledCount(), before + 1);
}

// A node killed without a word: the rooms its users were in hear them leave
// on every node, within nodeTimeOut + 2 s.
TEST(ClusterDeathTest, TheRoomsOfAKilledNodesUsersHearThemLeave) {
  REDIS_OR_SKIP();
  RedisServer redis;
  NodeProcess killed(PARLO_BASIC_PATH, nodeConfig(attrs(redis, "killed")));
  ASSERT_NE(killed.port, 0) << killed.process->output();
  TestServer survivor(nodeConfig(attrs(redis, "survivor")));
  ASSERT_TRUE(survivor.module().socketServerActive());
  WireClient alice(killed.port);
  ASSERT_EQ(codeOf(alice.login("alice")), "0");
  ASSERT_EQ(codeOf(alice.roomLogin("lobby")), "0");
  auto bobby = std::make_unique<WireClient>(survivor.port());
  ASSERT_EQ(codeOf(bobby->login("bobby")), "0");
  ASSERT_EQ(codeOf(bobby->roomLogin("lobby")), "0");

  killed.process->signal(SIGKILL);
  killed.process->wait();
  // nodeTimeOut + 2 s, with room for the sanitizer builds.
  EXPECT_EQ(bobby->receiveBody(10s), "<received action=\"disconnect\" sentFrom=\"alice\"/>");
  // Bobby is alone in the room now.
  bobby->send(roomMsg("anyone?"));
  bobby->receiveBody();
  EXPECT_EQ(codeOf(bobby->receiveBody()), "42");
}

}  // namespace
}  // namespace parlo::test
