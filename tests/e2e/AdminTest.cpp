// Administration over the socket: the administrator login and its attempt
// limit, the rights check, server info, the lists, messages, bans and the
// scheduled restart, and the copies of user traffic administrators receive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "registry/RegistryLocks.h"
#include "support/TestServer.h"
#include "support/WireClient.h"
#include "xml/XmlEscape.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Accounts the tests log in with. The password of "short" is stored here exactly as the tests send
// it and is still refused with 1002, so this entry separates the length check from a wrong pair.
// "guest" is the second working administrator, for tests that need two at once.
const std::string kAdminConfig = R"(<?xml version="1.0"?>
<adminConfig>
  <admins>
    <admin name="Root" user="root" password="rootpass1"/>
    <admin name="Short" user="short" password="six666"/>
    <admin name="Guest" user="guest" password="guestpw1"/>
  </admins>
</adminConfig>
)";

// Builds the domain section of the server configuration. The list tests compare names, order and
// counts with this text, so changing a room or variable here changes their expected answers. Both
// domains have a "lobby", which shows whether a request keeps to one domain or matches the room
// name in all of them. The text in extra is appended after both domains.
std::string adminDomains(const std::string& extra = "") {
  return R"(      <domain name="demo" password="demo" maxRooms="10" maxRoomsPerUser="3" maxVariables="5" maxVariablesPerUser="2">
        <room name="lobby" password="" category="general" content="Chat &amp; more" language="en">
          <variable name="topic">Welcome</variable>
          <variable name="secret" isPrivate="true">x</variable>
        </room>
        <room name="games" password=""/>
        <room name="backstage" password="secret" isPrivate="true"/>
      </domain>
      <domain name="other" password="pw">
        <room name="lobby" password=""/>
      </domain>
)" + extra;
}

// Sent to administrators and users alike just before a scheduled restart closes their connections.
const std::string kCodeOne = "<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>";

class AdminTest : public ::testing::Test {
 protected:
  std::unique_ptr<WireClient> connect() { return std::make_unique<WireClient>(server.port()); }

  // Returns a connection logged in to the domain and, if a room is given, placed in it. A failed
  // step is recorded as a test failure, but the client is still returned. Users already in that
  // room are sent an arrival notice, which the test has to read off before it compares their next
  // message.
  std::unique_ptr<WireClient> user(const std::string& nick, const std::string& domain = "demo",
                                   const std::string& room = "") {
    // Any domain other than "demo" gets the password "pw", so a further domain used here would
    // need that password too.
    auto c = connect();
    EXPECT_THAT(c->login(nick, domain, domain == "demo" ? "demo" : "pw"), HasSubstr("errorCode=\"0\""));
    if (!room.empty()) {
      EXPECT_THAT(c->roomLogin(room), HasSubstr("errorCode=\"0\""));
    }
    return c;
  }

  // Sends the login and returns the answer unchecked, so that refused logins can use it as well.
  // The values are escaped because they are placed inside XML attributes.
  static std::string adminLogin(WireClient& c, const std::string& user = "root",
                                const std::string& password = "rootpass1") {
    c.send(wrap("<adminLogin user=\"" + xml::escape(user) + "\" password=\"" + xml::escape(password) +
                "\" sid=\"1\"/>"));
    return c.receiveBody();
  }

  std::unique_ptr<WireClient> admin(const std::string& name = "root", const std::string& password = "rootpass1") {
    auto c = connect();
    EXPECT_THAT(adminLogin(*c, name, password), HasSubstr("errorCode=\"0\""));
    return c;
  }

  // Returns the next body that arrives, which is the answer only if nothing else was queued for
  // this client before it.
  static std::string request(WireClient& c, const std::string& body) {
    c.send(wrap(body));
    return c.receiveBody();
  }

  // Waits until the socket server listens again after a scheduled restart.
  uint16_t waitForRestart() {
    // Zero means not listening yet. The loop makes up to 500 tries with 20 ms between them, about
    // 10 seconds, and then returns 0, which the caller must check for.
    uint16_t port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
      // The lambda writes to the local port, which is read straight afterwards, so this relies on
      // onMain returning only once the lambda has run.
      server.onMain([&] {
        auto ports = server.module().socketPorts();
        // The port is taken only when the server is active and accepting as well as bound. The
        // check for an empty list must come before front().
        if (server.module().socketServerActive() && server.module().socketServer.acceptingConnections && !ports.empty())
          port = ports.front();
      });
      if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return port;
  }

  std::string blackList() { return server.module().texts.get(&SharedTexts::blackList); }

  std::string allLogs() {
    // The logs are closed before the files are read, so that what was logged so far is in them.
    server.onMain([&] { server.module().log.closeAll(); });
    std::string all;
    // Directory iteration has no defined order, so the joined text is good for substring searches
    // but not for comparing the order of entries from different files.
    for (auto& f : std::filesystem::directory_iterator(server.home().path() / "logs"))
      all += server.home().read("logs/" + f.path().filename().string());
    return all;
  }

  // The clients are locals of the test bodies, so they are destroyed before this server is.
  TestServer server{makeConfig(adminDomains()), "", {}, {{"admin.config", kAdminConfig}}};
};

TEST_F(AdminTest, LoginAnswersAccountCheckCodes) {
  // A pair that matches no account gives 1001, and the user name is case sensitive. A password
  // that is too short gives 1002 even when it is the right one, and an empty user or password
  // gives 1003.
  struct Case {
    std::string user, password, code;
  } cases[] = {
      {"root", "wrongpass", "1001"},
      {"ROOT", "rootpass1", "1001"},
      {"root", "rootpass1#short-six666", "1001"},  // a pair spanning two accounts of the file
      {"short", "six666", "1002"},
      {"", "rootpass1", "1003"},
      {"root", "", "1003"},
  };
  // The six refusals come from one address, and the limit would turn the fourth into 1004. The
  // successful login at the end of each pass keeps the count at one.
  for (auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    auto client = connect();
    EXPECT_EQ(adminLogin(*client, c.user, c.password),
              "<response action=\"adminLogin\" errorCode=\"" + c.code + "\" sid=\"1\"/>");
    // A success from the address clears its failed attempts.
    auto ok = connect();
    // The clientId differs for each login, so only its shape is compared: groups of 8, 4, 4, 4 and
    // 12 uppercase hexadecimal digits.
    EXPECT_THAT(adminLogin(*ok),
                MatchesRegex("<response action=\"adminLogin\" clientId=\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                             "[0-9A-F]{4}-[0-9A-F]{12}\" errorCode=\"0\" sid=\"1\"/>"));
  }
  std::string logs = allLogs();
  // The user name and address of a login are logged. The password "rootpass1" was sent in both
  // refused and accepted logins, so the next check covers both paths.
  EXPECT_THAT(logs, HasSubstr("\tLogin admin: root [127.0.0.1]\r\n"));
  EXPECT_THAT(logs, Not(HasSubstr("rootpass1")));
}

TEST_F(AdminTest, LoginOfALoggedInConnectionAnswers1005) {
  auto alice = user("alice");
  EXPECT_EQ(adminLogin(*alice), "<response action=\"adminLogin\" errorCode=\"1005\" sid=\"1\"/>");
  auto root = admin();
  EXPECT_EQ(adminLogin(*root), "<response action=\"adminLogin\" errorCode=\"1005\" sid=\"1\"/>");
  // Correct credentials of another account do not switch the administrator either.
  EXPECT_EQ(adminLogin(*root, "guest", "guestpw1"), "<response action=\"adminLogin\" errorCode=\"1005\" sid=\"1\"/>");
  // An administrator cannot become a user either.
  EXPECT_THAT(root->login("rooty"), HasSubstr("errorCode=\"15\""));
}

// Three failures use up the allowance. The fourth login has the correct password and still gets
// 1004, so the limit is applied before the credentials count.
TEST_F(AdminTest, FourthAttemptFromAnAddressIsRefusedUntilTheServerRestarts) {
  auto c = connect();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(adminLogin(*c, "root", "wrongpass"), "<response action=\"adminLogin\" errorCode=\"1001\" sid=\"1\"/>");
  EXPECT_EQ(adminLogin(*c), "<response action=\"adminLogin\" errorCode=\"1004\" sid=\"1\"/>");
  auto other = connect();  // the same address
  EXPECT_EQ(adminLogin(*other), "<response action=\"adminLogin\" errorCode=\"1004\" sid=\"1\"/>");
  // Stopping and starting the socket server clears the counts. The next connect() asks for the
  // port again, so it does not depend on the old one.
  server.stopSocketServer();
  server.startSocketServer();
  auto fresh = connect();
  EXPECT_THAT(adminLogin(*fresh), HasSubstr("errorCode=\"0\""));
}

TEST_F(AdminTest, SuccessClearsTheAttemptsOfItsAddress) {
  auto c = connect();
  // The password "short" has five characters and is also wrong, yet the answer is 1002 and not
  // 1001: length is checked before the pair is looked up.
  for (int i = 0; i < 2; ++i) EXPECT_THAT(adminLogin(*c, "root", "short"), HasSubstr("errorCode=\"1002\""));
  auto ok = admin();
  // Without the success in between, the two earlier failures and these three would reach the limit
  // inside this loop. Attempts with an empty user name count too, since the next login, though
  // correct, is the fourth and gets 1004.
  for (int i = 0; i < 3; ++i) EXPECT_THAT(adminLogin(*c, "", "x"), HasSubstr("errorCode=\"1003\""));
  EXPECT_THAT(adminLogin(*c), HasSubstr("errorCode=\"1004\""));
}

TEST_F(AdminTest, UsersAreRefusedEveryAdministratorAction) {
  auto alice = user("alice", "demo", "lobby");
  auto bobby = user("bobby", "demo", "lobby");
  // Alice was in the lobby first and is told of bobby's arrival. Reading that notice here keeps it
  // from being taken for the first answer below.
  alice->receiveUntil("sentFrom=\"bobby\"");
  // Every refusal is -1000, but the shapes differ: adminInfo leaves out the sid, and the four list
  // requests still carry a data element with a count of zero.
  struct Case {
    std::string request, answer;
  } cases[] = {
      {"<adminInfo sid=\"7\"/>", "<response action=\"adminInfo\" errorCode=\"-1000\"/>"},
      {"<adminRestart time=\"0\" sid=\"7\"/>", "<response action=\"adminRestart\" errorCode=\"-1000\" sid=\"7\"/>"},
      {"<adminBan sendTo=\"bobby\" sid=\"7\"><data>go</data></adminBan>",
       "<response action=\"adminBan\" errorCode=\"-1000\" sid=\"7\"/>"},
      {"<adminMsg who=\"all\" sid=\"7\"><data>hi</data></adminMsg>",
       "<response action=\"adminMsg\" errorCode=\"-1000\" sid=\"7\"/>"},
      {"<adminDomainList sid=\"7\"/>",
       "<response action=\"adminDomainList\" errorCode=\"-1000\" sid=\"7\"><data domainCount=\"0\"></data></response>"},
      {"<adminRoomList domain=\"demo\" sid=\"7\"/>",
       "<response action=\"adminRoomList\" errorCode=\"-1000\" sid=\"7\"><data roomCount=\"0\"></data></response>"},
      {"<adminVariableList domain=\"demo\" room=\"lobby\" sid=\"7\"/>",
       "<response action=\"adminVariableList\" errorCode=\"-1000\" sid=\"7\"><data variableCount=\"0\"></data>"
       "</response>"},
      {"<adminUserList sid=\"7\"/>",
       "<response action=\"adminUserList\" errorCode=\"-1000\" sid=\"7\"><data userCount=\"0\"></data></response>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(request(*alice, c.request), c.answer);
  }
  // Nothing happened: no notice reached bobby before this message, he is
  // not banned, and no restart was armed.
  alice->send(wrap("<roomMsg sid=\"8\"><data>after</data></roomMsg>"));
  EXPECT_EQ(bobby->receiveBody(), "<received action=\"roomMsg\" sentFrom=\"alice\"><data>after</data></received>");
  EXPECT_EQ(blackList(), "#");
  // An armed restart drops new connections and a ban refuses the address, so a new user getting in
  // rules out both.
  auto late = user("carol");
  EXPECT_THAT(request(*late, "<myRoom sid=\"1\"/>"), HasSubstr("action=\"myRoom\""));
}

TEST_F(AdminTest, InfoReportsConnectionThreadsAndMeasuredMemory) {
  auto root = admin();
  auto alice = user("alice");
  auto waiting = connect();  // not logged in: a connection thread too
  waiting->send("<socket-server-id/>");
  // Waiting for the answer makes sure the server has admitted this connection before the threads
  // are counted. With root and alice that makes the expected 3.
  ASSERT_TRUE(waiting->receive().has_value());
  // The sid contains a quotation mark, which must come back escaped.
  std::string info = request(*root, "<adminInfo sid=\"a&quot;\"/>");
  EXPECT_THAT(info, MatchesRegex("<response action=\"adminInfo\" errorCode=\"0\" sid=\"a&quot;\">"
                                 "<data thread=\"3\" memory=\"[1-9][0-9]*\" /></response>"));
  // The prefix memory=" is 8 characters long, so the substring starts at the first digit, and
  // stoull stops at the closing quotation mark.
  uint64_t kilobytes = std::stoull(info.substr(info.find("memory=\"") + 8));
  // The answer is in kilobytes, rounded down by integer division from the byte value the server
  // keeps.
  EXPECT_EQ(kilobytes, server.module().socketServer.lastWorkingSet.load() / 1024);
}

TEST_F(AdminTest, ListsShowDomainsRoomsAndVariables) {
  auto root = admin();
  // Entries follow the order of the configuration. Attributes it leaves out are listed as empty
  // strings, and private rooms and variables are listed as well. A room list without a domain is
  // no error but an empty list. The two lobbies give 2 and 0 variables, so the domain decides
  // which one is meant.
  struct Case {
    std::string request, answer;
  } cases[] = {
      {"<adminDomainList sid=\"4\"/>",
       "<response action=\"adminDomainList\" errorCode=\"0\" sid=\"4\"><data domainCount=\"2\">"
       "<domain name=\"demo\"/><domain name=\"other\"/></data></response>"},
      {"<adminRoomList domain=\"demo\" sid=\"4\"/>",
       "<response action=\"adminRoomList\" errorCode=\"0\" sid=\"4\"><data roomCount=\"3\">"
       "<room name=\"lobby\" category=\"general\" content=\"Chat &amp; more\" language=\"en\"/>"
       "<room name=\"games\" category=\"\" content=\"\" language=\"\"/>"
       "<room name=\"backstage\" category=\"\" content=\"\" language=\"\"/></data></response>"},
      {"<adminRoomList domain=\"other\" sid=\"4\"/>",
       "<response action=\"adminRoomList\" errorCode=\"0\" sid=\"4\"><data roomCount=\"1\">"
       "<room name=\"lobby\" category=\"\" content=\"\" language=\"\"/></data></response>"},
      {"<adminRoomList sid=\"4\"/>",
       "<response action=\"adminRoomList\" errorCode=\"0\" sid=\"4\"><data roomCount=\"0\"></data></response>"},
      {"<adminVariableList domain=\"demo\" room=\"lobby\" sid=\"4\"/>",
       "<response action=\"adminVariableList\" errorCode=\"0\" sid=\"4\"><data variableCount=\"2\">"
       "<variable name=\"topic\" isPrivate=\"False\" parentNickName=\"\"/>"
       "<variable name=\"secret\" isPrivate=\"True\" parentNickName=\"\"/></data></response>"},
      {"<adminVariableList domain=\"other\" room=\"lobby\" sid=\"4\"/>",
       "<response action=\"adminVariableList\" errorCode=\"0\" sid=\"4\"><data variableCount=\"0\"></data>"
       "</response>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(request(*root, c.request), c.answer);
  }
}

TEST_F(AdminTest, UserListFiltersConnectionsAndLeavesAdministratorsOut) {
  auto root = admin();
  auto alice = user("alice", "demo", "lobby");
  auto bobby = user("bobby", "demo");
  auto carol = user("carol", "other", "lobby");
  auto waiting = connect();  // admitted, never logged in
  waiting->send("<socket-server-id/>");
  // The answer shows that the connection is admitted, so it is sure to be in the list.
  ASSERT_TRUE(waiting->receive().has_value());
  auto guest = admin("guest", "guestpw1");
  const std::string a = "<user room=\"lobby\" nickName=\"alice\"/>", b = "<user room=\"\" nickName=\"bobby\"/>",
                    c = "<user room=\"lobby\" nickName=\"carol\"/>", w = "<user room=\"\" nickName=\"\"/>";
  // Filters combine: room "lobby" alone finds alice and carol, and adding domain "other" leaves
  // carol. The connection that never logged in appears with empty names, and only when there is no
  // filter. Root connected first and guest last, so administrators are left out at both ends of
  // the list.
  struct Case {
    std::string filters, entries;
    int count;
  } cases[] = {
      {"", a + b + c + w, 4},
      {"domain=\"demo\"", a + b, 2},
      {"room=\"lobby\"", a + c, 2},
      {"domain=\"other\" room=\"lobby\"", c, 1},
      {"domain=\"admin\"", "", 0},
      {"domain=\"demo\" room=\"games\"", "", 0},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.filters);
    EXPECT_EQ(request(*root, "<adminUserList " + k.filters + " sid=\"5\"/>"),
              "<response action=\"adminUserList\" errorCode=\"0\" sid=\"5\"><data userCount=\"" +
                  std::to_string(k.count) + "\">" + k.entries + "</data></response>");
  }
}

TEST_F(AdminTest, MessagesReachAllADomainARoomOrAUser) {
  auto root = admin();
  // A message to "all" also goes to its sender. With no user connected, root receives its own
  // message first and then the code 1014.
  EXPECT_EQ(request(*root, "<adminMsg who=\"all\" sid=\"6\"><data>alone</data></adminMsg>"),
            "<received action=\"adminMsg\" sentFrom=\"admin\"><data>alone</data></received>");
  EXPECT_EQ(root->receiveBody(), "<response action=\"adminMsg\" errorCode=\"1014\" sid=\"6\"/>");

  auto alice = user("alice", "demo", "lobby");
  auto bobby = user("bobby", "demo", "games");
  auto carol = user("carol", "other", "lobby");
  auto waiting = connect();  // not logged in: never addressed
  // The last two rows reach nobody and are still answered with 0: a nickname no user has, and an
  // unknown value of who.
  struct Case {
    std::string who, sendTo;
    std::vector<WireClient*> reached;
  } cases[] = {
      {"all", "", {root.get(), alice.get(), bobby.get(), carol.get()}},
      {"domain", "demo", {alice.get(), bobby.get()}},
      {"room", "lobby", {alice.get(), carol.get()}},  // in every domain
      {"user", "carol", {carol.get()}},
      {"user", "admin", {}},
      {"nobody", "x", {}},
  };
  const std::string end = "<received action=\"adminMsg\" sentFrom=\"admin\"><data>end</data></received>";
  for (auto& c : cases) {
    SCOPED_TRACE(c.who + " " + c.sendTo);
    // The data element has an attribute and an escaped character, to check that both are passed on
    // unchanged.
    root->send(wrap("<adminMsg who=\"" + c.who + "\" sendTo=\"" + c.sendTo +
                    "\" sid=\"6\"><data kind=\"news\">x &amp; y</data></adminMsg>"));
    const std::string notice =
        "<received action=\"adminMsg\" sentFrom=\"admin\"><data kind=\"news\">x &amp; y</data></received>";
    // The sender's own copy arrives before the response, so it has to be read first whenever root
    // is among those reached.
    bool rootReached = std::find(c.reached.begin(), c.reached.end(), root.get()) != c.reached.end();
    if (rootReached) {
      EXPECT_EQ(root->receiveBody(), notice);
    }
    EXPECT_EQ(root->receiveBody(), "<response action=\"adminMsg\" errorCode=\"0\" sid=\"6\"/>");
    // A closing message to everybody: what arrives before it was addressed to them.
    root->send(wrap("<adminMsg who=\"all\" sid=\"6\"><data>end</data></adminMsg>"));
    EXPECT_EQ(root->receiveBody(), end);
    EXPECT_THAT(root->receiveBody(), HasSubstr("errorCode=\"0\""));
    for (WireClient* client : {alice.get(), bobby.get(), carol.get()}) {
      if (std::find(c.reached.begin(), c.reached.end(), client) != c.reached.end()) {
        EXPECT_EQ(client->receiveBody(), notice);
      }
      EXPECT_EQ(client->receiveBody(), end);
    }
  }
  EXPECT_EQ(waiting->pending(), "");
  EXPECT_FALSE(waiting->receive(std::chrono::milliseconds(0)).has_value());

  // A missing who gives 1010, and a missing or empty target gives 1011. The target is checked
  // before the data, since the third request lacks both and gets 1011. Without a data element the
  // code is 1012, even if another element is present.
  struct Refusal {
    std::string request, code;
  } refusals[] = {
      {"<adminMsg sendTo=\"demo\" sid=\"6\"><data>x</data></adminMsg>", "1010"},
      {"<adminMsg who=\"room\" sid=\"6\"><data>x</data></adminMsg>", "1011"},
      {"<adminMsg who=\"user\" sendTo=\"\" sid=\"6\"/>", "1011"},
      {"<adminMsg who=\"all\" sid=\"6\"/>", "1012"},
      {"<adminMsg who=\"domain\" sendTo=\"demo\" sid=\"6\"><other/></adminMsg>", "1012"},
  };
  for (auto& r : refusals) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(request(*root, r.request), "<response action=\"adminMsg\" errorCode=\"" + r.code + "\" sid=\"6\"/>");
  }
}

TEST_F(AdminTest, BanOfANicknameInTwoDomainsBansBothAndRefusesTheirAddress) {
  auto root = admin();
  auto alice = user("alice", "demo", "lobby");
  auto bobby = user("bobby", "demo", "lobby");
  auto alice2 = user("alice", "other", "lobby");
  auto carol = user("carol", "other", "lobby");
  // Alice and alice2 were each first in their lobby, so both have an arrival notice to read before
  // the ban notice can be compared.
  alice->receiveUntil("sentFrom=\"bobby\"");
  alice2->receiveUntil("sentFrom=\"carol\"");

  // Only the text of the reason is passed on: the b tags are dropped, the two pieces are joined
  // with a space, and the ampersand stays escaped.
  EXPECT_EQ(request(*root, "<adminBan sendTo=\"alice\" sid=\"9\"><data>spam &amp;<b>abuse</b></data></adminBan>"),
            "<response action=\"adminBan\" errorCode=\"0\" sid=\"9\"/>");
  for (WireClient* banned : {alice.get(), alice2.get()}) {
    EXPECT_EQ(banned->receiveBody(), "<received action=\"adminBan\" sentFrom=\"admin\">spam &amp; abuse</received>");
    EXPECT_TRUE(banned->closedByPeer());
  }
  // Those left in each room get the ordinary disconnect notice, which does not mention the ban.
  const std::string gone = "<received action=\"disconnect\" sentFrom=\"alice\"/>";
  EXPECT_EQ(bobby->receiveBody(), gone);
  EXPECT_EQ(carol->receiveBody(), gone);
  // One entry is added for each banned connection, so the shared address appears twice.
  EXPECT_EQ(blackList(), "#127.0.0.1#127.0.0.1#");
  // The address is refused from now on; connections already open stay.
  WireClient refused(server.port());
  EXPECT_TRUE(refused.closedByPeer());
  EXPECT_EQ(refused.pending(), "");
  // Bobby has the banned address too, but it is checked only when a connection is opened.
  EXPECT_THAT(request(*bobby, "<myRoom sid=\"2\"/>"), HasSubstr("action=\"myRoom\""));
}

TEST_F(AdminTest, BanOfAnUnknownNicknameAnswers1021AndBansNobody) {
  auto root = admin();
  auto alice = user("alice", "demo", "lobby");
  // Nicknames are case sensitive, so "Alice" does not match alice. A request without sendTo gets
  // the same code.
  EXPECT_EQ(request(*root, "<adminBan sendTo=\"Alice\" sid=\"9\"><data>x</data></adminBan>"),
            "<response action=\"adminBan\" errorCode=\"1021\" sid=\"9\"/>");
  EXPECT_EQ(request(*root, "<adminBan sid=\"9\"/>"), "<response action=\"adminBan\" errorCode=\"1021\" sid=\"9\"/>");
  EXPECT_EQ(blackList(), "#");
  // A new login from the same address and an answer on alice's connection show that neither was
  // affected.
  auto later = user("bobby");
  EXPECT_THAT(request(*alice, "<myRoom sid=\"2\"/>"), HasSubstr("action=\"myRoom\""));
}

TEST_F(AdminTest, BanOfAClientInNoRoomTellsItsDomainOutsideRooms) {
  auto root = admin();
  auto dave = user("dave");
  auto erin = user("erin");
  auto alice = user("alice", "demo", "lobby");
  auto olga = user("olga", "other");
  EXPECT_EQ(request(*root, "<adminBan sendTo=\"dave\" sid=\"9\"/>"),
            "<response action=\"adminBan\" errorCode=\"0\" sid=\"9\"/>");
  // A ban without a data element is carried out all the same, with an empty reason.
  EXPECT_EQ(dave->receiveBody(), "<received action=\"adminBan\" sentFrom=\"admin\"></received>");
  EXPECT_EQ(erin->receiveBody(), "<received action=\"disconnect\" sentFrom=\"dave\"/>");
  // Neither a user in a room nor one of another domain was told.
  root->send(wrap("<adminMsg who=\"all\" sid=\"6\"><data>end</data></adminMsg>"));
  for (WireClient* c : {alice.get(), olga.get()}) EXPECT_THAT(c->receiveBody(), HasSubstr("<data>end</data>"));
}

TEST_F(AdminTest, RestartDropsNewConnectionsThenRestartsWithTheConfigurationReloaded) {
  auto root = admin();
  auto alice = user("alice", "demo", "lobby");
  // Client-made state: a permanent room and a changed configured variable.
  EXPECT_EQ(request(*alice, "<addRoom name=\"party\" isPermanent=\"true\" sid=\"3\"/>"),
            "<response action=\"addRoom\" errorCode=\"0\" sid=\"3\"/>");
  EXPECT_EQ(request(*alice, "<setVariable name=\"topic\" sid=\"3\"><data>changed</data></setVariable>"),
            "<response action=\"setVariable\" errorCode=\"0\" sid=\"3\"/>");
  // Written while the server is running. The new domain can show up only if the restart reads the
  // file again.
  server.home().write("Parlo.config", makeConfig(adminDomains("      <domain name=\"fresh\" password=\"f\"/>\n")));

  // The long delay keeps the restart from happening during the next check, so the dropped
  // connection is due to the armed state alone.
  EXPECT_EQ(request(*root, "<adminRestart time=\"600\" sid=\"r\"/>"),
            "<response action=\"adminRestart\" errorCode=\"0\" sid=\"r\"/>");
  WireClient dropped(server.port());
  EXPECT_TRUE(dropped.closedByPeer());
  EXPECT_EQ(dropped.pending(), "");
  // Armed again, with a shorter delay counted from now.
  EXPECT_EQ(request(*root, "<adminRestart time=\"1\" sid=\"r\"/>"),
            "<response action=\"adminRestart\" errorCode=\"0\" sid=\"r\"/>");
  for (WireClient* c : {root.get(), alice.get()}) {
    // This message comes only when the delay has run out, hence the longer wait.
    EXPECT_EQ(c->receiveBody(std::chrono::seconds(10)), kCodeOne);
    EXPECT_TRUE(c->closedByPeer());
  }

  uint16_t port = waitForRestart();
  // Stops the test on a timeout, because the clients below need a real port.
  ASSERT_NE(port, 0);
  WireClient root2(port);
  EXPECT_THAT(adminLogin(root2), HasSubstr("errorCode=\"0\""));
  EXPECT_THAT(request(root2, "<adminDomainList sid=\"1\"/>"), HasSubstr("<domain name=\"fresh\"/>"));
  // The room was created as permanent, yet it is gone: only rooms from the configuration come
  // back.
  EXPECT_THAT(request(root2, "<adminRoomList domain=\"demo\" sid=\"1\"/>"), Not(HasSubstr("party")));
  WireClient bobby(port);
  bobby.login("bobby");
  bobby.roomLogin("lobby");
  // The value set by alice is replaced by the configured one. Bobby has to enter the lobby first,
  // because the variable belongs to that room.
  EXPECT_THAT(request(bobby, "<getVariable name=\"topic\" sid=\"1\"/>"), HasSubstr("<topic>Welcome</topic>"));
}

TEST_F(AdminTest, RestartRequestWithoutAReadableTimeIsStillArmed) {
  // Root must be logged in before the loop, since new connections are dropped once the first
  // request is accepted. Its open connection can still send the second.
  auto root = admin();
  for (const char* r : {"<adminRestart time=\"soon\" sid=\"1\"/>", "<adminRestart sid=\"1\"/>"}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(request(*root, r), "<response action=\"adminRestart\" errorCode=\"0\" sid=\"1\"/>");
    WireClient dropped(server.port());
    EXPECT_TRUE(dropped.closedByPeer());
  }
}

TEST_F(AdminTest, AdministratorsReceiveCopiesOfUserTraffic) {
  // The order of connecting matters in this test, because whether an administrator gets a copy of
  // a user message depends on its place relative to the recipient.
  auto root = admin();  // before every user in the list of connections
  auto alice = user("alice", "demo", "lobby");
  auto bobby = user("bobby", "demo", "lobby");
  alice->receiveUntil("sentFrom=\"bobby\"");
  auto guest = admin("guest", "guestpw1");  // after the users
  auto olga = user("olga", "other", "lobby");

  alice->send(wrap("<userMsg sendTo=\"bobby\" sid=\"1\"><data>psst</data></userMsg>"));
  const std::string whisper = "<received action=\"userMsg\" sentFrom=\"alice\" type=\"message\"><data>psst</data></received>";
  EXPECT_EQ(bobby->receiveBody(), whisper);
  // The copy has the same text as the original. It is also the first thing root reads, so the
  // arrival notice alice was sent earlier was not copied.
  EXPECT_EQ(root->receiveBody(), whisper);
  EXPECT_THAT(alice->receiveBody(), HasSubstr("errorCode=\"0\""));

  // A room message is also returned to its sender, and it reaches both administrators although
  // neither is in that room.
  olga->send(wrap("<roomMsg sid=\"2\"><data>hej</data></roomMsg>"));
  const std::string hej = "<received action=\"roomMsg\" sentFrom=\"olga\"><data>hej</data></received>";
  EXPECT_EQ(olga->receiveBody(), hej);
  EXPECT_EQ(root->receiveBody(), hej);
  // The administrator after the recipient saw no copy of the user message.
  EXPECT_EQ(guest->receiveBody(), hej);
}

}  // namespace
}  // namespace parlo::test
