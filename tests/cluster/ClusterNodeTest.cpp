// A server as a node of a cluster, against a real redis-server: the join
// (fingerprint, index, liveness key, epoch), the heartbeat, the leave of a
// clean stop, the refusals, a node cut off from the store and one killed
// without a word, the health check and the metrics page while the store goes
// and comes back, and the store's password kept out of the logs.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "admin/AdminHttpServer.h"
#include "support/AdminTool.h"
#include "support/ClusterConfig.h"
#include "support/ClusterTestSupport.h"
#include "support/HttpTestClient.h"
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

TEST(ClusterNodeTest, NodesJoinBeatAndLeave) {
  REDIS_OR_SKIP();
  RedisServer redis;
  auto a = std::make_unique<TestServer>(nodeConfig(attrs(redis, "node-a")));
  ASSERT_TRUE(a->module().socketServerActive()) << a->logText("Error-");
  EXPECT_EQ(redis.command({"GET", "parlo:config-hash"}).text.size(), 40u);
  const std::string epoch = redis.command({"GET", "parlo:epoch"}).text;
  EXPECT_FALSE(epoch.empty());
  EXPECT_EQ(redis.command({"HGET", "parlo:nodes", "0"}).text, "node-a");
  EXPECT_EQ(redis.command({"GET", "parlo:node:node-a"}).text, "0");
  long long ttl = redis.command({"PTTL", "parlo:node:node-a"}).integer;
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 2000);
  EXPECT_THAT(a->logText("Server-"), HasSubstr("Cluster: node node-a joined as node 0 (epoch " + epoch + ")"));

  // The same domains: a second node, the next index.
  TestServer b(nodeConfig(attrs(redis, "node-b")));
  ASSERT_TRUE(b.module().socketServerActive()) << b.logText("Error-");
  EXPECT_EQ(redis.command({"HGET", "parlo:nodes", "1"}).text, "node-b");

  // Past nodeTimeOut the heartbeats keep both alive.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(redis.command({"EXISTS", "parlo:node:node-a"}).integer, 1);
  EXPECT_EQ(redis.command({"EXISTS", "parlo:node:node-b"}).integer, 1);

  // A clean stop takes the node's keys away; its next start joins again.
  a->stopSocketServer();
  EXPECT_TRUE(eventually([&] { return redis.command({"EXISTS", "parlo:node:node-a"}).integer == 0; }, 3s));
  EXPECT_TRUE(redis.command({"HGET", "parlo:nodes", "0"}).type == cluster::StoreReply::Type::Nil);
  a->startSocketServer();
  ASSERT_TRUE(a->module().socketServerActive());
  EXPECT_EQ(redis.command({"HGET", "parlo:nodes", "0"}).text, "node-a");
  EXPECT_EQ(redis.command({"GET", "parlo:epoch"}).text, epoch);
  // The quit leaves as well.
  a.reset();
  EXPECT_EQ(redis.command({"EXISTS", "parlo:node:node-a"}).integer, 0);
  EXPECT_EQ(redis.command({"EXISTS", "parlo:node:node-b"}).integer, 1);
}

TEST(ClusterNodeTest, ANodeThatCannotJoinDoesNotStartItsSocketServer) {
  REDIS_OR_SKIP();
  RedisServer redis;
  TestServer first(nodeConfig(attrs(redis, "first")));
  ASSERT_TRUE(first.module().socketServerActive());
  RedisServer gone;
  const std::string goneAddress = gone.address();
  gone.stop();
  struct Case {
    std::string name;
    std::string config;
    std::string line;
  };
  const Case cases[] = {
      {"other domains", nodeConfig(attrs(redis, "second"), "<domain name=\"demo\" password=\"x\"/>"),
       "Cluster: node second does not join: its domains, rooms and variables differ from the cluster's"},
      {"a name in use", nodeConfig(attrs(redis, "first")),
       "Cluster: node first does not join: a node of that name is alive in the cluster"},
      {"no store", nodeConfig("redis=\"" + goneAddress + "\" node=\"lonely\" nodeTimeOut=\"1\""),
       "Cluster: node lonely does not join: the store did not answer within 1 s"},
      {"a bad nodeTimeOut", nodeConfig(attrs(redis, "third", "nodeTimeOut=\"soon\"")),
       "Cluster: cluster nodeTimeOut 'soon' is not a whole number of seconds of 1 or more: the node does not join"},
      {"a bad address", nodeConfig("redis=\"localhost\" node=\"fourth\""),
       "Cluster: cluster redis 'localhost' is neither host:port nor unix:/path: the node does not join"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer refused(c.config);
    EXPECT_FALSE(refused.module().socketServerActive());
    std::string errors = refused.logText("Error-");
    EXPECT_EQ(occurrences(errors, c.line), 1u) << errors;
    EXPECT_EQ(occurrences(errors, "does not join"), 1u) << errors;
  }
  // The first node is untouched by the refusals.
  EXPECT_EQ(redis.command({"GET", "parlo:node:first"}).text, "0");
  EXPECT_EQ(redis.command({"HLEN", "parlo:nodes"}).integer, 1);
}

// Past nodeTimeOut without the store the other nodes take this one for
// gone: it ends its sessions with the server's stop notice and admits nobody
// until the store is back.
TEST(ClusterNodeTest, AStoreOutagePastNodeTimeOutEndsTheSessionsUntilTheStoreIsBack) {
  REDIS_OR_SKIP();
  RedisServer redis;
  TestServer server(nodeConfig(attrs(redis, "cut", "nodeTimeOut=\"1\"")));
  ASSERT_TRUE(server.module().socketServerActive()) << server.logText("Error-");
  WireClient alice(server.port()), waiting(server.port());
  ASSERT_EQ(codeOf(alice.login("alice")), "0");

  // Its data is kept through the outage (no restart of the whole cluster).
  ASSERT_TRUE(redis.command({"SAVE"}).ok());
  redis.stop();
  // nodeTimeOut + 2 s, with room for the sanitizer builds.
  EXPECT_EQ(alice.receiveBody(10s), "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");
  EXPECT_TRUE(alice.closedByPeer());
  EXPECT_TRUE(waiting.closedByPeer());
  WireClient refused(server.port());
  EXPECT_TRUE(refused.closedByPeer());
  EXPECT_TRUE(server.module().socketServerActive());

  redis.start();
  std::unique_ptr<WireClient> bobby;
  EXPECT_TRUE(eventually([&] {
    bobby = std::make_unique<WireClient>(server.currentPort());
    return codeOf(bobby->login("bobby")) == "0";
  }, 15s));
  std::string errors = server.logText("Error-");
  EXPECT_EQ(occurrences(errors, "Cluster: store out of reach for 1 s: the node ends its sessions and admits nobody "
                                "until the store is back"), 1u) << errors;
  std::string serverLog = server.logText("Server-");
  EXPECT_EQ(occurrences(serverLog, "Disconnect cluster: alice [127.0.0.1]"), 1u) << serverLog;
  EXPECT_EQ(occurrences(serverLog, "Cluster: store back: the node admits clients again"), 1u) << serverLog;
}

// A store that lost its data is a restart of the whole cluster: every node
// sends its clients the stop notice, starts again and joins the new epoch.
TEST(ClusterNodeTest, AStoreThatLostItsDataRestartsEveryNode) {
  REDIS_OR_SKIP();
  RedisServer redis;
  TestServer a(nodeConfig(attrs(redis, "node-a", "nodeTimeOut=\"5\""))), b(nodeConfig(attrs(redis, "node-b", "nodeTimeOut=\"5\"")));
  ASSERT_TRUE(a.module().socketServerActive() && b.module().socketServerActive());
  const std::string epoch = redis.command({"GET", "parlo:epoch"}).text;
  WireClient alice(a.port()), bobby(b.port());
  ASSERT_EQ(codeOf(alice.login("alice")), "0");
  ASSERT_EQ(codeOf(bobby.login("bobby")), "0");

  // Restarted without persistence, within nodeTimeOut.
  redis.stop();
  redis.start();
  for (WireClient* c : {&alice, &bobby}) {
    EXPECT_EQ(c->receiveBody(15s), "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>");
    EXPECT_TRUE(c->closedByPeer());
  }
  ASSERT_TRUE(eventually([&] {
    return redis.command({"EXISTS", "parlo:node:node-a"}).integer == 1 &&
           redis.command({"EXISTS", "parlo:node:node-b"}).integer == 1;
  }, 15s));
  const std::string now = redis.command({"GET", "parlo:epoch"}).text;
  EXPECT_NE(now, epoch);
  for (TestServer* node : {&a, &b}) {
    std::unique_ptr<WireClient> again;
    EXPECT_TRUE(eventually([&] {
      again = std::make_unique<WireClient>(node->currentPort());
      return codeOf(again->login("carol")) == "0";
    }, 15s));
    EXPECT_EQ(occurrences(node->logText("Error-"), "Cluster: the store's epoch changed (was " + epoch + ", now "), 1u);
    EXPECT_THAT(node->logText("Server-"), HasSubstr(" joined as node "));
  }
  EXPECT_THAT(a.logText("Server-"), HasSubstr("(epoch " + now + ")"));
  EXPECT_THAT(b.logText("Server-"), HasSubstr("(epoch " + now + ")"));
}

TEST(ClusterNodeTest, AKilledNodesLivenessKeyExpiresAndItsIndexStaysClaimed) {
  REDIS_OR_SKIP();
  RedisServer redis;
  // The shared file names no store and no node: the command line and the
  // environment do.
  NodeProcess node(PARLO_BASIC_PATH, nodeConfig("nodeTimeOut=\"2\""), {"--cluster-node", "killed"},
                   {{"PARLO_CLUSTER_REDIS", redis.address()}});
  ASSERT_NE(node.port, 0) << node.process->output();
  EXPECT_EQ(redis.command({"GET", "parlo:node:killed"}).text, "0");
  node.process->signal(SIGKILL);
  node.process->wait();
  EXPECT_TRUE(eventually([&] { return redis.command({"EXISTS", "parlo:node:killed"}).integer == 0; }, 4s));
  // Nothing else expires: a survivor claims the index before it cleans up after the node.
  EXPECT_EQ(redis.command({"HGET", "parlo:nodes", "0"}).text, "killed");
}

TEST(ClusterNodeTest, HealthAndMetricsFollowTheStore) {
  REDIS_OR_SKIP();
  RedisServer redis;
  TestServer server(nodeConfig(attrs(redis, "watched")), "", {},
                    {{"admin.config", adminConfig("<ip>127.0.0.1</ip>", "  <metrics token=\"t0ken\"/>\n")}});
  ASSERT_TRUE(server.module().socketServerActive());
  const uint16_t admin = server.module().adminServer().boundPorts().front();
  auto health = [&] { return httpGet(admin, "/healthz"); };
  auto metrics = [&] { return httpCall(admin, HttpCall{"GET", "/metrics", {{"Authorization", "Bearer t0ken"}}, "", ""}).body; };
  EXPECT_EQ(health().status, 200);
  std::string m = metrics();
  EXPECT_THAT(m, HasSubstr("\nparlo_cluster_mode 1\n"));
  EXPECT_THAT(m, HasSubstr("\nparlo_cluster_store_up 1\n"));
  EXPECT_THAT(m, HasSubstr("\nparlo_cluster_store_reconnects_total 0\n"));
  EXPECT_THAT(m, HasSubstr("# TYPE parlo_cluster_store_round_trip_seconds gauge\nparlo_cluster_store_round_trip_seconds 0."));
  const std::string epoch = redis.command({"GET", "parlo:epoch"}).text;

  redis.stop();
  ASSERT_TRUE(eventually([&] { return health().status == 503; }));
  EXPECT_EQ(health().body, "the cluster store is out of reach\n");
  EXPECT_THAT(metrics(), HasSubstr("\nparlo_cluster_store_up 0\n"));

  // Back, but empty: the node learns of the new epoch, restarts and joins it.
  redis.start();
  ASSERT_TRUE(eventually([&] { return occurrences(server.logText("Server-"), "Cluster: node watched joined as node 0") == 2; }, 15s));
  ASSERT_TRUE(eventually([&] { return health().status == 200; }, 15s));
  EXPECT_THAT(metrics(), HasSubstr("\nparlo_cluster_store_reconnects_total 1\n"));
  EXPECT_EQ(redis.command({"EXISTS", "parlo:node:watched"}).integer, 1);
  EXPECT_NE(redis.command({"GET", "parlo:epoch"}).text, epoch);
  std::string errors = server.logText("Error-");
  EXPECT_EQ(occurrences(errors, "Cluster: store " + redis.address() + " unreachable: "), 1u) << errors;
  EXPECT_EQ(occurrences(errors, "Cluster: the store's epoch changed (was " + epoch + ", now "), 1u) << errors;
  std::string serverLog = server.logText("Server-");
  EXPECT_THAT(serverLog, HasSubstr("Cluster: store " + redis.address() + " reachable again after "));

  // A server that runs alone says so, and its health does not depend on a store.
  TestServer alone(makeConfig(standardDomains()), "", {},
                   {{"admin.config", adminConfig("<ip>127.0.0.1</ip>", "  <metrics token=\"t0ken\"/>\n")}});
  const uint16_t aloneAdmin = alone.module().adminServer().boundPorts().front();
  EXPECT_EQ(httpGet(aloneAdmin, "/healthz").status, 200);
  EXPECT_THAT(httpCall(aloneAdmin, HttpCall{"GET", "/metrics", {{"Authorization", "Bearer t0ken"}}, "", ""}).body,
              HasSubstr("\nparlo_cluster_mode 0\n"));
}

TEST(ClusterNodeTest, TheStoresPasswordAuthenticatesAndStaysOutOfTheLogs) {
  REDIS_OR_SKIP();
  const std::string secret = "s3cret-Store-Pass";
  RedisServer redis(secret);
  TestServer joined(nodeConfig(attrs(redis, "locked", "password=\"" + secret + "\"")));
  EXPECT_TRUE(joined.module().socketServerActive());
  TestServer refused(nodeConfig(attrs(redis, "wrong", "password=\"not-" + secret + "\" nodeTimeOut=\"1\"")));
  EXPECT_FALSE(refused.module().socketServerActive());
  EXPECT_THAT(refused.logText("Error-"), HasSubstr("WRONGPASS"));
  for (TestServer* s : {&joined, &refused})
    for (const char* log : {"Server-", "Error-", "Protocol-"}) EXPECT_THAT(s->logText(log), Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace parlo::test
