// What a connection that has not logged in may hold: a small unfinished
// message, its place for loginTimeOut seconds (ended by a timer, not only by
// the sweeps), and a bounded number of places per address.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "socket/Clients.h"
#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

const std::string kServerDisconnect = "<response action=\"disconnect\" sentFrom=\"server\"/>";
const std::string kTooMany = "<received action=\"disconnect\" code=\"2\" sentFrom=\"server\"/>";

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Connections admitted so far (accepted ones are admitted one after another).
size_t admitted(TestServer& server) {
  socket::ContextsLock lock(server.module().socketParts());
  size_t n = 0;
  for (auto& entry : lock.entries())
    if (!socket::ContextsLock::client(entry).peerIp.empty()) ++n;
  return n;
}

// Waits (a while at most) until `count` connections are admitted and no more.
// A connection the server is closing stays listed until its last bytes are
// out, so the count may pass through one more on its way.
void waitForAdmitted(TestServer& server, size_t count) {
  size_t seen = admitted(server);
  for (int i = 0; i < 1000 && seen != count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = admitted(server);
  }
  ASSERT_EQ(seen, count);
}

std::string serverLog(TestServer& server) {
  server.onMain([&] { server.module().log.closeAll(); });
  return server.home().readLogs("Server-");
}

TEST(PreLoginTest, SilentConnectionsAreClosedAfterLoginTimeOutAndRealUsersGetIn) {
  TestServer server{makeConfig(standardDomains(), "maxUsers=\"400\" loginTimeOut=\"60\"")};
  std::vector<std::unique_ptr<WireClient>> silent;
  for (int i = 0; i < 200; ++i) silent.push_back(std::make_unique<WireClient>(server.port()));
  waitForAdmitted(server, 200);
  // Their whole share of maxUsers is taken: the next connection takes the
  // place of the one that has waited longest.
  silent.push_back(std::make_unique<WireClient>(server.port()));
  EXPECT_EQ(silent.front()->receiveBody(std::chrono::seconds(10)), kServerDisconnect);
  EXPECT_TRUE(silent.front()->closedByPeer(std::chrono::seconds(10)));
  silent.erase(silent.begin());
  waitForAdmitted(server, 200);
  // The login time runs out. Nobody sends a byte and nobody else connects,
  // so neither a message nor a sweep finds them: the timer does.
  server.module().clock.setOffset(std::chrono::seconds(61));
  for (auto& c : silent) {
    EXPECT_EQ(c->receiveBody(std::chrono::seconds(20)), kServerDisconnect);
    EXPECT_TRUE(c->closedByPeer(std::chrono::seconds(10)));
  }
  silent.clear();
  waitForAdmitted(server, 0);
  std::vector<std::unique_ptr<WireClient>> users;
  for (int i = 0; i < 20; ++i) {
    auto c = loginOnceFree(server.port(), "user" + std::to_string(i));
    ASSERT_TRUE(c);
    users.push_back(std::move(c));
  }
  EXPECT_EQ(occurrences(serverLog(server), "\tTest time: 127.0.0.1 ["), 200u);
}

// Connections that have not logged in hold at most half of maxUsers: one
// address opening silent connection after connection cannot keep real users
// out. Each new connection beyond the share ends the one that has waited
// longest; the real users then fill the places the silent ones leave.
TEST(PreLoginTest, RealUsersGetInWhileSilentConnectionsHoldTheRest) {
  constexpr size_t kMaxUsers = 50, kShare = 25, kSilent = 60;
  TestServer server{makeConfig(standardDomains(), "maxUsers=\"50\" loginTimeOut=\"60\"")};
  std::vector<std::unique_ptr<WireClient>> silent;
  for (size_t i = 0; i < kSilent; ++i) {
    silent.push_back(std::make_unique<WireClient>(server.port()));
    // Past the share, each one ends the one that has waited longest.
    if (i >= kShare) {
      EXPECT_EQ(silent[i - kShare]->receiveBody(), kServerDisconnect) << i;
      EXPECT_TRUE(silent[i - kShare]->closedByPeer()) << i;
    }
    waitForAdmitted(server, std::min(i + 1, kShare));
  }
  // Real users (from another address) get in until maxUsers is full: the
  // first one's connection ends one more silent connection, the others find
  // room in the share as each one before them has logged in.
  std::vector<std::unique_ptr<WireClient>> users;
  for (size_t i = 0; i < kMaxUsers - kShare + 1; ++i) {
    users.push_back(std::make_unique<WireClient>(server.port(), "127.0.0.1", "127.0.0.2"));
    EXPECT_EQ(codeOf(users.back()->login("user" + std::to_string(i))), "0") << i;
  }
  waitForAdmitted(server, kMaxUsers);
  // Silent connections hold the rest; the server is full.
  WireClient late(server.port(), "127.0.0.1", "127.0.0.2");
  EXPECT_EQ(late.receive(), "<protocol>" + kTooMany + "</protocol>");
  EXPECT_TRUE(late.closedByPeer());
  EXPECT_EQ(occurrences(serverLog(server), "\tDisconnect login share: 127.0.0.1 ["), kSilent - kShare + 1);
}

TEST(PreLoginTest, UnfinishedInputBeforeLoginIsCappedWhateverMaxMsgLength) {
  TestServer server{makeConfig(standardDomains(), "maxMsgLength=\"4096\" maxLoginMsgLength=\"4\"")};
  WireClient hoarder(server.port());
  hoarder.sendRaw(std::string(4 * 1024 + 1, 'x'));
  EXPECT_TRUE(hoarder.closedByPeer());
  EXPECT_EQ(hoarder.pending(), "");

  // A whole login just under the cap is read; after the login the full length
  // applies, also to a message that came in the same write as the login.
  WireClient user(server.port());
  std::string login = wrap("<login nickName=\"alice\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"" +
                           std::string(4 * 1024 - 100, ' ') + "/>");
  ASSERT_LE(login.size(), 4u * 1024);
  std::string big(200 * 1024, 'b');
  user.sendRaw(login + std::string(1, '\0') + wrap("<echo sid=\"e\"><data>" + big + "</data></echo>") +
               std::string(1, '\0'));
  EXPECT_EQ(codeOf(user.receiveBody()), "0");
  EXPECT_THAT(user.receiveBody(), HasSubstr(big));
  user.sendRaw(std::string(1024 * 1024, 'c'));
  EXPECT_FALSE(user.closedByPeer(std::chrono::milliseconds(500)));
}

TEST(PreLoginTest, ConnectionsPerAddressAreCapped) {
  TestServer server{makeConfig(standardDomains(), "maxConnectionsPerAddress=\"3\"")};
  std::vector<std::unique_ptr<WireClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<WireClient>(server.port()));
    EXPECT_EQ(codeOf(held.back()->login("held" + std::to_string(i))), "0");
  }
  WireClient fourth(server.port());
  EXPECT_EQ(fourth.receive(), "<protocol>" + kTooMany + "</protocol>");
  EXPECT_TRUE(fourth.closedByPeer());
  held.pop_back();
  waitForAdmitted(server, 2);
  EXPECT_TRUE(loginOnceFree(server.port(), "again"));
}

}  // namespace
}  // namespace parlo::test
