// Logins across the nodes of a cluster: a nickname is taken once in the
// whole cluster and a domain's limit counts every node's users, in the
// order of one server's checks; names come free when their user leaves, when
// the node stops and when the node dies; of logins of one nickname on two
// nodes at the same moment exactly one wins.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

std::string domains() {
  return standardDomains() + R"(      <domain name="small" password="s" maxUsers="2"/>
)";
}

// How many users of `domain` the store holds.
long long usersInStore(RedisServer& redis, const std::string& domain) {
  return redis.command({"HLEN", "parlo:{" + domain + "}:users"}).integer;
}

TEST(ClusterUsersTest, NicknamesAndDomainLimitsHoldAcrossNodes) {
  REDIS_OR_SKIP();
  RedisServer redis;
  TestServer a(nodeConfig(attrs(redis, "node-a"), domains())), b(nodeConfig(attrs(redis, "node-b"), domains()));
  ASSERT_TRUE(a.module().socketServerActive() && b.module().socketServerActive()) << a.logText("Error-");
  auto alice = std::make_unique<WireClient>(a.port());
  EXPECT_THAT(alice->login("alice"), HasSubstr("errorCode=\"0\""));
  WireClient smallA(a.port()), smallB(b.port());
  EXPECT_EQ(codeOf(smallA.login("first", "small", "s")), "0");
  EXPECT_EQ(codeOf(smallB.login("second", "small", "s")), "0");

  // On the other node, each refusal as one server gives it: the domain's
  // limit first, then the length, the name, the password.
  struct Case {
    const char* nick;
    const char* domain;
    const char* password;
    const char* code;
  } cases[] = {
      {"ALICE", "demo", "demo", "12"},   // taken on node a, in another case
      {"admin", "demo", "demo", "12"},   // reserved
      {"bob", "demo", "demo", "13"},     // too short
      {"carol", "demo", "wrong", "11"},  // wrong password
      {"third", "small", "s", "14"},     // a user on each node fill the domain
      {"ab", "small", "s", "14"},        // the limit before the length
      {"alice", "nowhere", "x", "11"},   // another domain: the name is free there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nick + std::string("@") + c.domain);
    WireClient refused(b.port());
    EXPECT_EQ(codeOf(refused.login(c.nick, c.domain, c.password)), c.code);
  }
  EXPECT_EQ(usersInStore(redis, "demo"), 1);
  EXPECT_EQ(usersInStore(redis, "small"), 2);
  // Each node's metrics count the cluster's users.
  for (TestServer* node : {&a, &b}) {
    EXPECT_TRUE(eventually([&] {
      return node->module().clusterFigures().users == 3;
    }, 5s)) << node->module().clusterFigures().users;
  }

  // The next message of a client whose login waited for the store sees it done.
  WireClient quick(b.port());
  quick.send(wrap("<login nickName=\"quick\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/>") +
             std::string(1, '\0') + wrap("<myRoom sid=\"2\"/>"));
  EXPECT_EQ(codeOf(quick.receiveBody()), "0");
  // Logged in (not -3), in no room yet.
  EXPECT_EQ(quick.receiveBody(), "<response action=\"myRoom\" errorCode=\"-4\" sid=\"2\"/>");

  // A leave frees the name for every node.
  alice.reset();
  EXPECT_NE(loginOnceFree(b.port(), "Alice"), nullptr);

  // A stop frees its node's users.
  b.stopSocketServer();
  EXPECT_TRUE(eventually([&] { return usersInStore(redis, "small") == 1 && usersInStore(redis, "demo") == 0; }, 5s));
  WireClient again(a.port());
  EXPECT_EQ(codeOf(again.login("second", "small", "s")), "0");
}

TEST(ClusterUsersTest, OfLoginsOfOneNicknameOnTwoNodesAtTheSameMomentOneWins) {
  REDIS_OR_SKIP();
  RedisServer redis;
  TestServer a(nodeConfig(attrs(redis, "node-a"))), b(nodeConfig(attrs(redis, "node-b")));
  ASSERT_TRUE(a.module().socketServerActive() && b.module().socketServerActive());
  constexpr int kRounds = 15, kPerNode = 3;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(eventually([&] { return usersInStore(redis, "demo") == 0; }, 5s)) << "round " << round;
    std::vector<std::unique_ptr<WireClient>> racers;
    for (int i = 0; i < kPerNode; ++i) {
      racers.push_back(std::make_unique<WireClient>(a.port()));
      racers.push_back(std::make_unique<WireClient>(b.port()));
    }
    for (size_t i = 0; i < racers.size(); ++i) {
      std::string nick = (i % 2 ? "RACER" : "racer") + std::to_string(round);
      racers[i]->send(wrap("<login nickName=\"" + nick + "\" domainName=\"demo\" domainPassword=\"demo\"/>"));
    }
    int winners = 0;
    for (auto& racer : racers) {
      std::string code = codeOf(racer->receiveBody());
      if (code == "0")
        ++winners;
      else
        EXPECT_EQ(code, "12");
    }
    EXPECT_EQ(winners, 1) << "round " << round;
  }
}

// A node killed without a word: within nodeTimeOut + 2 s a survivor frees
// its users' names, once.
TEST(ClusterUsersTest, ASurvivorFreesTheNamesOfAKilledNodesUsers) {
  REDIS_OR_SKIP();
  RedisServer redis;
  NodeProcess killed(PARLO_BASIC_PATH, nodeConfig(attrs(redis, "killed")));
  ASSERT_NE(killed.port, 0) << killed.process->output();
  TestServer survivor(nodeConfig(attrs(redis, "survivor")));
  ASSERT_TRUE(survivor.module().socketServerActive());
  WireClient alice(killed.port), bobby(survivor.port());
  ASSERT_EQ(codeOf(alice.login("alice")), "0");
  ASSERT_EQ(codeOf(bobby.login("bobby")), "0");
  WireClient taken(survivor.port());
  EXPECT_EQ(codeOf(taken.login("alice")), "12");

  killed.process->signal(SIGKILL);
  killed.process->wait();
  const auto killedAt = std::chrono::steady_clock::now();
  EXPECT_NE(loginOnceFree(survivor.port(), "alice"), nullptr);
  // nodeTimeOut + 2 s, with room for the sanitizer builds.
  EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 8s);
  EXPECT_TRUE(eventually([&] {
    return occurrences(survivor.logText("Server-"), "Cluster: node killed (node 0) is gone: 1 of its users freed") == 1;
  }, 5s)) << survivor.logText("Server-");
  EXPECT_EQ(redis.command({"HEXISTS", "parlo:nodes", "0"}).integer, 0);
  EXPECT_EQ(redis.command({"EXISTS", "parlo:node-users:0"}).integer, 0);
  WireClient stillTaken(survivor.port());
  EXPECT_EQ(codeOf(stillTaken.login("bobby")), "12");
}

}  // namespace
}  // namespace parlo::test
