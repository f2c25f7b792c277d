// Start, stop and the send path under load: a stop with many clients, a
// client that never reads, the login time-out.
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/TcpServer.h"
#include "support/TestServer.h"
#include "support/WebSocketClient.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

// Each test builds its own server, talks to it over real sockets and judges it by what the clients
// receive and by whether their connections close. No server is shared, so a stop or a dropped
// client in one test cannot reach another. A disconnect notice carries code="1" when the server
// stops, and only the leaver's name when a room-mate goes. The tests tell the two apart by
// comparing whole bodies.
const std::string kStopNotice = "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>";

TEST(LifecycleTest, StopWithManyClientsAndProtocolLoggingFinishes) {
  TestServer server(makeConfig(standardDomains()));
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 200; ++i) {
    clients.push_back(std::make_unique<WireClient>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
    // Even clients log in and enter the lobby, odd ones only connect: the stop must close both
    // kinds, but only the 100 logged in are told.
    if (i % 2 == 0) {
      ASSERT_THAT(clients.back()->login("user" + std::to_string(i)), HasSubstr("errorCode=\"0\""));
      clients.back()->roomLogin("lobby");
    }
  }
  // Room-mates keep talking while the server stops.
  for (int i = 0; i < 200; i += 10) clients[i]->send(wrap("<roomMsg><data>bye</data></roomMsg>"));
  // The senders 0, 10, ... 190 are all even and so in the lobby: 20 messages to 100 members make
  // up to 2000 notices that may be under way here.
  server.stopSocketServer();
  EXPECT_FALSE(server.module().socketServerActive());
  for (int i = 0; i < 200; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(clients[i]->receiveUntil("code=\"1\""), kStopNotice) << i;
    }
    EXPECT_TRUE(clients[i]->closedByPeer()) << i;
  }
  // It starts again with the configuration read anew.
  server.startSocketServer();
  // The port is asked for again because the configuration says port 0, so a new start may bind
  // another one.
  WireClient again(server.port());
  EXPECT_THAT(again.login("user0"), HasSubstr("errorCode=\"0\""));
}

class ClientThatNeverReads : public ::testing::TestWithParam<bool> {};

TEST_P(ClientThatNeverReads, IsDroppedWithoutStallingOthers) {
  ModuleOptions options;
  options.sendQueueLimitBytes = 256 * 1024;
  TestServer server(makeConfig(standardDomains()), "", options);
  std::unique_ptr<WireClient> stalledClient;
  if (GetParam()) {  // a WebSocket client
    auto web = std::make_unique<WebSocketClient>(server.port(), 4096);
    ASSERT_TRUE(web->open());
    stalledClient = std::move(web);
  } else {
    stalledClient = std::make_unique<WireClient>(server.port(), 4096);
  }
  WireClient& stalled = *stalledClient;
  WireClient sender(server.port()), reader(server.port());
  stalled.login("stalled");
  sender.login("sender");
  reader.login("reader");
  stalled.roomLogin("lobby");
  sender.roomLogin("lobby");
  reader.roomLogin("lobby");
  reader.receiveUntil("sentFrom=\"sender\"");
  // No message contains this text, so the call reads away whatever arrives within 100 ms.
  sender.receiveUntil("nothing", std::chrono::milliseconds(100));

  const std::string text(8000, 'z');
  const int count = 1000;  // 8 MB for the stalled client: past the kernel's buffers and its bound
  bool stalledLeft = false;
  for (int i = 0; i < count; ++i) {
    sender.send(wrap("<roomMsg sid=\"" + std::to_string(i) + "\"><data>" + text + "</data></roomMsg>"));
    // Waiting for each answer before the next message keeps the sender's own queue short, so only
    // the stalled client falls behind.
    EXPECT_THAT(sender.receiveUntil("action=\"roomMsg\" errorCode"), HasSubstr("sid=\"" + std::to_string(i) + "\""));
    for (;;) {
      std::string body = reader.receiveBody();
      // The leave notice can come between any two room messages; reading past it keeps the reader
      // at one message per round.
      if (body == "<received action=\"disconnect\" sentFrom=\"stalled\"/>") {
        stalledLeft = true;  // dropped: its leave notice reached the room
        continue;
      }
      ASSERT_THAT(body, HasSubstr(text)) << i;
      break;
    }
  }
  // The drop may come after the reader's last message, and then its notice is still to be read.
  if (!stalledLeft) {
    EXPECT_EQ(reader.receiveUntil("sentFrom=\"stalled\""), "<received action=\"disconnect\" sentFrom=\"stalled\"/>");
  }
  EXPECT_TRUE(stalled.closedByPeer(std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(LifecycleTest, ClientThatNeverReads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "WebSocket" : "Tcp"; });

TEST(LifecycleTest, LoginTimeOut) {
  for (int timeout : {0, 60}) {
    SCOPED_TRACE(timeout);
    TestServer server(makeConfig(standardDomains(), "loginTimeOut=\"" + std::to_string(timeout) + "\""));
    WireClient c(server.port());
    std::string answer = c.login("alice");
    // With 0 the connection is closed before the login is answered; 60 seconds leave ample time.
    if (timeout == 0) {
      EXPECT_EQ(answer, "");
      EXPECT_TRUE(c.closedByPeer());
    } else {
      EXPECT_THAT(answer, HasSubstr("errorCode=\"0\""));
    }
  }
}

TEST(LifecycleTest, DuplicateEndpointsBindOnce) {
  std::string config = makeConfig(standardDomains());
  const std::string one = "<connection ip=\"127.0.0.1\" port=\"0\"/>";
  // Port 0 lets two listeners bind without a clash, so one port means the repeated entry was left
  // out, not that its bind failed.
  config.replace(config.find(one), one.size(), one + one);
  TestServer server(config);
  EXPECT_EQ(server.module().socketPorts().size(), 1u);
}

}  // namespace
}  // namespace parlo::test
