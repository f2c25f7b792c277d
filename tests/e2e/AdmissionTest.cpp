// Admission of connections: address lists, limits, the idle sweep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

std::string withLists(const std::string& black, const std::string& white, const std::string& socketAttributes = "") {
  auto list = [](const char* name, const std::string& ips) {
    std::string out = std::string("  <") + name + ">";
    size_t start = 0;
    while (start < ips.size()) {
      size_t end = ips.find(',', start);
      if (end == std::string::npos) end = ips.size();
      out += "<ip>" + ips.substr(start, end - start) + "</ip>";
      start = end + 1;
    }
    return out + "</" + name + ">\n";
  };
  return makeConfig(standardDomains(), socketAttributes,
                    "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"false\"",
                    list("black-list", black) + list("white-list", white));
}

// Closed by the server without a byte, or admitted (a login answers).
bool admitted(uint16_t port) {
  WireClient c(port);
  c.send(wrap("<socket-server-id/>"));
  return c.receive(std::chrono::seconds(2)).has_value();
}

TEST(AdmissionTest, AddressLists) {
  struct Case {
    std::string black, white;
    bool admitted;
  } cases[] = {
      {"", "", true},
      {"127.0.0.1", "", false},
      {"127.0.0.1", "10.0.0.1,127.0.0.1", false},  // the black list is asked first
      {"", "127.0.0.1", true},                     // "#127.0.0.1#" is 11 characters: not in force
      {"", "10.0.0.1,10.0.0.2", false},            // in force, and we are not on it
      {"", "10.0.0.1,127.0.0.1", true},
  };
  for (auto& c : cases) {
    TestServer server(withLists(c.black, c.white));
    EXPECT_EQ(admitted(server.port()), c.admitted) << "black " << c.black << " white " << c.white;
  }
}

TEST(AdmissionTest, ConnectionLimitRefusesWithCode2) {
  TestServer server(makeConfig(standardDomains(), "maxUsers=\"3\""));
  // Each logs in before the next connects: connections that have not logged
  // in may hold only half of maxUsers.
  WireClient a(server.port());
  ASSERT_THAT(a.login("user1"), HasSubstr("errorCode=\"0\""));
  WireClient b(server.port());
  ASSERT_THAT(b.login("user2"), HasSubstr("errorCode=\"0\""));
  WireClient c(server.port());
  ASSERT_THAT(c.login("user3"), HasSubstr("errorCode=\"0\""));
  WireClient d(server.port());
  EXPECT_EQ(d.receive(), "<protocol><received action=\"disconnect\" code=\"2\" sentFrom=\"server\"/></protocol>");
  EXPECT_TRUE(d.closedByPeer());
  a.send(wrap("<disconnect/>"));
  EXPECT_TRUE(a.closedByPeer());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  WireClient e(server.port());  // room again
  EXPECT_THAT(e.login("user5"), HasSubstr("errorCode=\"0\""));
}

TEST(AdmissionTest, NoLimitWithMaxUsersZero) {
  TestServer server(makeConfig(standardDomains(), "maxUsers=\"0\""));
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<WireClient>(server.port()));
  EXPECT_THAT(clients.back()->login("last"), HasSubstr("errorCode=\"0\""));
}

TEST(AdmissionTest, MemoryCeilingRefusesWithCode3) {
  TestServer server(makeConfig(standardDomains(), "maxMemory=\"1\""));
  WireClient c(server.port());
  EXPECT_EQ(c.receive(), "<protocol><received action="
                         "\"disconnect\" code=\"3\" sentFrom=\"server\"/></protocol>");
  EXPECT_TRUE(c.closedByPeer());
  EXPECT_GT(server.module().socketServer.lastWorkingSet.load(), 1u << 20);
}

TEST(AdmissionTest, NotAcceptingClosesAtOnce) {
  TestServer server(makeConfig(standardDomains()));
  server.module().requestRestart(3600);
  server.onMain([] {});  // the request has been taken
  WireClient c(server.port());
  EXPECT_TRUE(c.closedByPeer());
  EXPECT_EQ(c.pending(), "");
}

// Opens connections until the 50th since the start, which sweeps.
std::vector<std::unique_ptr<WireClient>> openUpTo50(uint16_t port, int alreadyOpen) {
  std::vector<std::unique_ptr<WireClient>> more;
  for (int i = alreadyOpen; i < 50; ++i) {
    more.push_back(std::make_unique<WireClient>(port));
    more.back()->send(wrap("<socket-server-id/>"));  // admitted: answered
    EXPECT_TRUE(more.back()->receive()) << i;
  }
  return more;
}

TEST(AdmissionTest, SweepWithIdleTimeZeroDropsEveryOtherClient) {
  TestServer server(makeConfig(standardDomains(), "userIdleTime=\"0\""));
  WireClient user(server.port()), silent(server.port());
  user.login("alice");
  user.roomLogin("lobby");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto more = openUpTo50(server.port(), 2);
  // Everybody before the 50th was swept; the 50th stays.
  EXPECT_TRUE(user.closedByPeer());
  EXPECT_TRUE(silent.closedByPeer());
  EXPECT_TRUE(more.front()->closedByPeer());
  EXPECT_THAT(more.back()->login("last"), HasSubstr("errorCode=\"0\""));
}

TEST(AdmissionTest, SweepDropsClientsThatNeverLoggedIn) {
  // Long enough for the 48 new connections to be opened (slow under the
  // sanitizers) before the last of them logs in.
  TestServer server(makeConfig(standardDomains(), "loginTimeOut=\"3\" userIdleTime=\"600\""));
  WireClient user(server.port()), silent(server.port());
  user.login("alice");
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  auto more = openUpTo50(server.port(), 2);
  EXPECT_TRUE(silent.closedByPeer());
  user.send(wrap("<myRoom sid=\"1\"/>"));
  EXPECT_EQ(user.receiveBody(), "<response action=\"myRoom\" errorCode=\"-4\" sid=\"1\"/>");
  EXPECT_THAT(more.back()->login("fresh"), HasSubstr("errorCode=\"0\""));
}

}  // namespace
}  // namespace parlo::test
