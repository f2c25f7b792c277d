// What a leaving client leaves behind: after three creations its rooms go,
// with the variables it made in them, and the users who were inside are told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <shared_mutex>
#include <vector>

#include "net/TcpServer.h"
#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

// Domains that let clients make rooms and variables, each with a lobby:
// demo, other, and dom0 to dom5.
std::string leaveDomains() {
  const std::string limits =
      R"(password="pw" maxRooms="20" maxRoomsPerUser="6" maxVariables="20" maxVariablesPerUser="6">)";
  std::string out;
  for (std::string name : {"demo", "other", "dom0", "dom1", "dom2", "dom3", "dom4", "dom5"})
    out += "      <domain name=\"" + name + "\" " + limits + "<room name=\"lobby\" password=\"\"/></domain>\n";
  return out;
}

std::string addRoom(const std::string& name, const std::string& extra = "") {
  return "<addRoom sid=\"4\" name=\"" + name + "\"" + extra + "/>";
}
std::string addVariable(const std::string& name) {
  return "<addVariable sid=\"7\" name=\"" + name + "\"><data>v</data></addVariable>";
}

class LeaveCleanupTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(leaveDomains())};

  std::unique_ptr<WireClient> user(const std::string& nick, const std::string& room, const std::string& domain = "demo") {
    auto c = std::make_unique<WireClient>(server.port());
    join(*c, nick, room, domain, "pw");
    return c;
  }
  void make(WireClient& c, const std::string& request, const std::string& action) {
    ASSERT_EQ(codeOf(ask(c, request, action)), "0") << request;
  }
  bool roomExists(const std::string& domain, const std::string& name) {
    auto& reg = server.module().registries;
    ReaderLock lock(reg.registryLock);
    for (const TRoom& r : reg.rooms)
      if (r.domainName == domain && r.name == name) return true;
    return false;
  }
  std::vector<std::string> variableOwners(const std::string& domain, const std::string& room) {
    auto& reg = server.module().registries;
    ReaderLock lock(reg.registryLock);
    std::vector<std::string> owners;
    for (const TVariable& v : reg.variables)
      if (v.domainName == domain && v.roomName == room) owners.push_back(v.ownerNickName);
    return owners;
  }
  // Closes the client's connection, waits until the server is done with it
  // and returns a new connection logged in under the same name, in no room.
  std::unique_ptr<WireClient> leave(std::unique_ptr<WireClient>& c, const std::string& nick,
                                    const std::string& domain = "demo") {
    c.reset();
    auto again = loginOnceFree(server.port(), nick, domain, "pw");
    EXPECT_TRUE(again);
    if (again) pending(*again);
    return again;
  }
};

TEST_F(LeaveCleanupTest, ThreeRoomsGoWithTheirVariablesAndOnlyTheDomainIsTold) {
  auto maker = user("maker", "");
  make(*maker, addRoom("alpha1"), "addRoom");
  make(*maker, addRoom("beta22", " isPrivate=\"true\""), "addRoom");
  make(*maker, addRoom("gamma3"), "addRoom");
  for (const char* room : {"alpha1", "beta22", "gamma3"}) {
    ASSERT_EQ(codeOf(maker->roomLogin(room)), "0");
    make(*maker, addVariable("makervar"), "addVariable");
  }
  auto bobby = user("bobby", "alpha1");
  make(*bobby, addVariable("bobbyvar"), "addVariable");
  auto carol = user("carol", "beta22");
  auto dolly = user("dolly", "lobby");
  auto otto = user("otto", "", "other");  // a room of the same name in another domain
  make(*otto, addRoom("alpha1"), "addRoom");
  ASSERT_EQ(codeOf(otto->roomLogin("alpha1")), "0");
  auto gamer = user("gamer", "gamma3");
  for (WireClient* c : {bobby.get(), carol.get(), dolly.get(), otto.get()}) pending(*c);

  maker.reset();
  // The room the maker was in hears it leave, then every removed room is named.
  EXPECT_EQ(gamer->receiveBody(), "<received action=\"disconnect\" sentFrom=\"maker\"/>");
  const std::string notice = "<received action=\"delRoom\" name=\"alpha1#beta22#gamma3\"/>";
  EXPECT_EQ(gamer->receiveBody(), notice);
  EXPECT_EQ(bobby->receiveBody(), notice);
  EXPECT_EQ(carol->receiveBody(), notice);
  ASSERT_TRUE(loginOnceFree(server.port(), "maker", "demo", "pw"));

  EXPECT_EQ(pending(*dolly), "");
  EXPECT_EQ(pending(*otto), "");
  for (WireClient* c : {bobby.get(), carol.get(), gamer.get()})
    EXPECT_EQ(ask(*c, "<myRoom sid=\"1\"/>", "myRoom"), "<response action=\"myRoom\" errorCode=\"-4\" sid=\"1\"/>");
  EXPECT_THAT(ask(*otto, "<myRoom sid=\"1\"/>", "myRoom"), HasSubstr("roomName=\"alpha1\""));
  EXPECT_THAT(ask(*dolly, "<myRoom sid=\"1\"/>", "myRoom"), HasSubstr("roomName=\"lobby\""));

  for (const char* room : {"alpha1", "beta22", "gamma3"}) EXPECT_FALSE(roomExists("demo", room)) << room;
  EXPECT_TRUE(roomExists("other", "alpha1"));
  EXPECT_EQ(variableOwners("demo", "alpha1"), std::vector<std::string>{"bobby"});
  EXPECT_TRUE(variableOwners("demo", "beta22").empty());
  EXPECT_TRUE(variableOwners("demo", "gamma3").empty());
}

// The clean-up runs only after three creations of one kind. Game variables
// count as rooms and as variables.
TEST_F(LeaveCleanupTest, CleanUpNeedsThreeCreationsOfOneKind) {
  struct Case {
    std::string name;
    std::vector<std::string> requests;  // made in the lobby
    bool cleaned;
    size_t variablesLeftInRoom1;
  };
  const std::string game2 = "<addRoomGame sid=\"6\" name=\"room1\"><variables><aaaa/><bbbb/></variables></addRoomGame>";
  const std::string game3 =
      "<addRoomGame sid=\"6\" name=\"room1\"><variables><aaaa/><bbbb/><cccc/></variables></addRoomGame>";
  int index = 0;
  for (const Case& k : std::vector<Case>{
           {"one room", {addRoom("room1")}, false, 0},
           {"two rooms", {addRoom("room1"), addRoom("room2")}, false, 0},
           {"three rooms", {addRoom("room1"), addRoom("room2"), addRoom("room3")}, true, 0},
           {"one room, two variables", {addRoom("room1"), addVariable("var1"), addVariable("var2")}, false, 0},
           {"a game of two", {game2}, false, 2},
           {"a game of three", {game3}, true, 0},
       }) {
    SCOPED_TRACE(k.name);
    // Each case in a domain of its own, under a name of its own.
    const std::string domain = "dom" + std::to_string(index++);
    auto maker = user("maker", "lobby", domain);
    for (const std::string& request : k.requests)
      make(*maker, request, request.substr(1, request.find(' ') - 1));
    leave(maker, "maker", domain);
    EXPECT_EQ(roomExists(domain, "room1"), !k.cleaned);
    EXPECT_EQ(variableOwners(domain, "room1").size(), k.variablesLeftInRoom1);
  }
}

TEST_F(LeaveCleanupTest, PermanentRoomsStay) {
  auto maker = user("maker", "");
  make(*maker, addRoom("room1"), "addRoom");
  make(*maker, addRoom("room2", " isPermanent=\"true\""), "addRoom");
  make(*maker, addRoom("room3"), "addRoom");
  leave(maker, "maker");
  EXPECT_FALSE(roomExists("demo", "room1"));
  EXPECT_TRUE(roomExists("demo", "room2"));
  EXPECT_FALSE(roomExists("demo", "room3"));
}

TEST_F(LeaveCleanupTest, RoomsOfAnEarlierConnectionGoToo) {
  auto first = user("maker", "");
  make(*first, addRoom("early1"), "addRoom");
  auto second = leave(first, "maker");
  ASSERT_TRUE(second);
  ASSERT_TRUE(roomExists("demo", "early1"));
  for (const char* room : {"room1", "room2", "room3"}) make(*second, addRoom(room), "addRoom");
  leave(second, "maker");
  for (const char* room : {"early1", "room1", "room2", "room3"}) EXPECT_FALSE(roomExists("demo", room)) << room;
}

TEST_F(LeaveCleanupTest, LeavingFromNoRoomSendsNothing) {
  auto maker = user("maker", "");
  for (const char* room : {"room1", "room2", "room3"}) make(*maker, addRoom(room), "addRoom");
  auto watcher = user("watch", "lobby");
  leave(maker, "maker");
  EXPECT_EQ(pending(*watcher), "");
}

// Members that leave together: each leave's notice also goes to members that
// are already closing, which is reported once per connection, not per notice.
TEST(MassLeaveTest, FiveHundredMembersLeavingAtOnceLeaveAtMostOneErrorLinePerConnection) {
  constexpr int kMembers = 500;
  TestServer server(makeConfig(standardDomains()));
  std::vector<std::unique_ptr<WireClient>> members;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(std::make_unique<WireClient>(server.port()));
    ASSERT_THAT(members.back()->login("member" + std::to_string(i)), HasSubstr("errorCode=\"0\""));
    ASSERT_THAT(members.back()->roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  }
  members.clear();  // every socket closes, one right after the other
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.module().socketServer.tcpServer().liveConnections() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(server.module().socketServer.tcpServer().liveConnections(), 0);
  server.module().log.closeAll();
  std::string errors =
      server.home().readLogs("Error-");
  size_t lines = 0;
  for (size_t at = errors.find("\r\n"); at != std::string::npos; at = errors.find("\r\n", at + 2)) ++lines;
  EXPECT_LE(lines, static_cast<size_t>(kMembers)) << errors.substr(0, 2000);
}

}  // namespace
}  // namespace parlo::test
