// Room variables over real sockets: listing, reading, changing, creating and
// deleting, the limits, private variables, who is told, and many clients at
// once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

// demo: at most 2 variables per user and 4 client-made ones per room; lobby
// holds a public and a private configured variable. novars allows clients no
// variables; twin has a lobby of the same name as demo's.
std::string variableDomains() {
  // The limits are small so that tests reach them with few requests: two users with 2 variables
  // each fill a room of 4. hall and attic start without variables, for tests that need an empty
  // room.
  return R"(      <domain name="demo" password="demo" maxRooms="10" maxRoomsPerUser="3" maxVariables="4" maxVariablesPerUser="2">
        <room name="lobby" password="">
          <variable name="topic">Welcome</variable>
          <variable name="motto" isPrivate="true">hidden</variable>
        </room>
        <room name="hall" password=""/>
        <room name="attic" password=""/>
      </domain>
      <domain name="novars" password="pw" maxVariables="10" maxVariablesPerUser="0">
        <room name="lobby" password=""/>
      </domain>
      <domain name="twin" password="pw" maxVariables="10" maxVariablesPerUser="10">
        <room name="lobby" password=""/>
      </domain>
)";
}

// The value goes in as raw XML, so callers escape it themselves and may also pass child elements.
// extra follows the closing quote of the name directly and must begin with a blank.
std::string addVariable(const std::string& name, const std::string& value, const std::string& extra = "") {
  return "<addVariable sid=\"7\" name=\"" + name + "\"" + extra + "><data>" + value + "</data></addVariable>";
}
// Each of the four request builders has a fixed sid (6 get, 7 add, 8 set, 9 delete), which the
// expected answers repeat.
std::string setVariable(const std::string& name, const std::string& value) {
  return "<setVariable sid=\"8\" name=\"" + name + "\"><data>" + value + "</data></setVariable>";
}
std::string delVariable(const std::string& name) { return "<delVariable sid=\"9\" name=\"" + name + "\"/>"; }
std::string getVariable(const std::string& name) { return "<getVariable sid=\"6\" name=\"" + name + "\"/>"; }

// Builds the complete body of an answer without data, so that a comparison also fails on an
// unexpected child element or attribute.
std::string answer(const std::string& action, const std::string& code, const std::string& sid) {
  return "<response action=\"" + action + "\" errorCode=\"" + code + "\" sid=\"" + sid + "\"/>";
}

class VariablesTest : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture anew for each test, so variables and logins of one test
  // never reach the next.
  TestServer server{makeConfig(variableDomains())};
};

TEST_F(VariablesTest, EveryActionNeedsARoom) {
  WireClient c(server.port());
  // The empty room name leaves alice logged in but in no room, the state in which the five actions
  // must answer -4. topic exists in lobby, so the code does not come from a missing variable.
  join(c, "alice", "");
  struct Case {
    std::string request, action, sid;
  };
  for (const Case& k : std::vector<Case>{{"<variableList sid=\"1\"/>", "variableList", "1"},
                                         {getVariable("topic"), "getVariable", "6"},
                                         {setVariable("topic", "x"), "setVariable", "8"},
                                         {addVariable("mine", "x"), "addVariable", "7"},
                                         {delVariable("topic"), "delVariable", "9"}}) {
    SCOPED_TRACE(k.action);
    c.send(wrap(k.request));
    EXPECT_EQ(c.receiveBody(), answer(k.action, "-4", k.sid));
  }
}

TEST_F(VariablesTest, ConfiguredVariables) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "lobby");
  join(b, "bobby", "lobby");
  // Takes what bobby's arrival sent to alice; otherwise it would be read below in place of her
  // variable list.
  pending(a);
  // The private one is not listed, but reachable by name.
  a.send(wrap("<variableList sid=\"q&quot;\"/>"));
  // The sid holds a quote and must come back escaped, or it would end the attribute early. The
  // count is 1 although lobby has two variables, so the private one is left out of the count as
  // well.
  EXPECT_EQ(a.receiveBody(),
            "<response action=\"variableList\" errorCode=\"0\" sid=\"q&quot;\"><data variableCount=\"1\">"
            "<topic>Welcome</topic></data></response>");
  a.send(wrap(getVariable("motto")));
  EXPECT_EQ(a.receiveBody(), "<response action=\"getVariable\" errorCode=\"0\" sid=\"6\"><data><motto>hidden</motto>"
                             "</data></response>");
  // Any member may change a configured variable; nobody may delete it.
  b.send(wrap(setVariable("topic", "News")));
  EXPECT_EQ(b.receiveBody(), answer("setVariable", "0", "8"));
  EXPECT_EQ(pending(a), "<received action=\"setVariable\" sentFrom=\"bobby\"><data><topic>News</topic></data></received>");
  a.send(wrap(delVariable("topic")));
  // 242 means that the variable exists but may not be deleted by this user; a name that does not
  // exist gives 241.
  EXPECT_EQ(a.receiveBody(), answer("delVariable", "242", "9"));
  a.send(wrap(getVariable("topic")));
  // Reading the variable after the refused deletion shows that it is still there with bobby's
  // value.
  EXPECT_EQ(a.receiveBody(),
            "<response action=\"getVariable\" errorCode=\"0\" sid=\"6\"><data><topic>News</topic></data></response>");
}

TEST_F(VariablesTest, LookupsOfMissingOrEmptyNames) {
  WireClient c(server.port());
  join(c, "alice", "hall");
  struct Case {
    std::string request, expected;
  };
  // A name that is not found gives 211 with an empty data element, while an empty or absent name
  // attribute gives 212 with no data element at all. Setting and deleting have their own codes for
  // a missing variable, 221 and 241.
  for (const Case& k : std::vector<Case>{
           {"<variableList sid=\"1\"/>",
            "<response action=\"variableList\" errorCode=\"201\" sid=\"1\"><data variableCount=\"0\"></data></response>"},
           {getVariable("nothere"),
            "<response action=\"getVariable\" errorCode=\"211\" sid=\"6\"><data></data></response>"},
           {getVariable("topic"),  // lobby's variable is not in hall
            "<response action=\"getVariable\" errorCode=\"211\" sid=\"6\"><data></data></response>"},
           {getVariable(""), answer("getVariable", "212", "6")},
           {"<getVariable sid=\"6\"/>", answer("getVariable", "212", "6")},
           {setVariable("nothere", "x"), answer("setVariable", "221", "8")},
           {delVariable("nothere"), answer("delVariable", "241", "9")},
       }) {
    SCOPED_TRACE(k.request);
    c.send(wrap(k.request));
    EXPECT_EQ(c.receiveBody(), k.expected);
  }
}

TEST_F(VariablesTest, UnreadableRequestsAnswerMinus1) {
  WireClient c(server.port());
  join(c, "alice", "hall");
  struct Case {
    std::string request, action;
  };
  // An absent data element is unreadable, whereas an empty one is a valid empty value. isPrivate
  // must hold a recognised word: both "yes" and the empty string are refused here, and neither is
  // taken as false.
  for (const Case& k : std::vector<Case>{
           {"<setVariable sid=\"8\" name=\"topic\"/>", "setVariable"},  // no data element
           {"<addVariable sid=\"8\" name=\"mine\"/>", "addVariable"},
           {"<addVariable sid=\"8\" name=\"mine\" isPrivate=\"yes\"><data>1</data></addVariable>", "addVariable"},
           {"<addVariable sid=\"8\" name=\"mine\" isPrivate=\"\"><data>1</data></addVariable>", "addVariable"},
       }) {
    SCOPED_TRACE(k.request);
    c.send(wrap(k.request));
    // The answer still carries the action and the sid of the request, so a client can tell which
    // of its requests failed.
    EXPECT_EQ(c.receiveBody(), answer(k.action, "-1", "8"));
  }
  // The count of 0 shows that none of the refused additions left a variable behind.
  c.send(wrap("<variableList sid=\"1\"/>"));
  EXPECT_THAT(c.receiveBody(), HasSubstr("variableCount=\"0\""));
}

TEST_F(VariablesTest, NamesAreCheckedAtCreation) {
  WireClient c(server.port());
  join(c, "alice", "hall");
  struct Case {
    std::string name;  // as written in the attribute
    std::string code;
  };
  // The accepted length runs from 4 to 25 characters: 3 and 26 give 233, 4 and 25 give 0. The
  // escaped names are judged after unescaping, and they fail because of the character they
  // contain.
  for (const Case& k : std::vector<Case>{
           {"abc", "233"},
           {"abcd", "0"},
           {std::string(25, 'v'), "0"},
           {std::string(26, 'v'), "233"},
           {"", "233"},
           {"_x-1.y:z", "0"},
           {"1abc", "233"},         // does not start as an element name
           {"-abc", "233"},
           {"ab cd", "233"},        // a blank would let an attribute in
           {"ab&gt;cd", "233"},     // would close the tag early
           {"ab&quot;cd", "233"},
           {"a/bcd", "233"},
           {"ab&amp;cd", "233"},
       }) {
    SCOPED_TRACE(k.name);
    c.send(wrap(addVariable(k.name, "v")));
    EXPECT_EQ(c.receiveBody(), answer("addVariable", k.code, "7"));
    // Each accepted variable is deleted at once. Three names of the table are accepted and a user
    // may hold only 2, so without this the third would answer 232, and so would the bad names
    // after the limit was reached.
    if (k.code == "0") {
      c.send(wrap(delVariable(k.name)));
      // The deleter gets the notice before the answer. Both must be read here, or the next round
      // would take a leftover message for its own answer.
      EXPECT_EQ(c.receiveBody(), "<received action=\"delVariable\" name=\"" + k.name + "\"/>");
      EXPECT_EQ(c.receiveBody(), answer("delVariable", "0", "9"));
    }
  }
}

TEST_F(VariablesTest, NameIsUniqueInItsRoomOnly) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "hall");
  join(b, "bobby", "attic");
  EXPECT_EQ(codeOf(ask(a, addVariable("score", "1"), "addVariable")), "0");
  // Same user, same room, same name: refused even though alice has only one of her two variables.
  // bobby's identical name in attic is accepted next.
  EXPECT_EQ(codeOf(ask(a, addVariable("score", "2"), "addVariable")), "234");
  EXPECT_EQ(codeOf(ask(b, addVariable("score", "3"), "addVariable")), "0");
  // A configured name is taken too.
  EXPECT_EQ(codeOf(b.roomLogin("lobby")), "0");
  // motto is private and appears in no list, but its name is still taken. bobby has no variable of
  // his own in lobby, so the limits are not what refuses him.
  EXPECT_EQ(codeOf(ask(b, addVariable("motto", "x"), "addVariable")), "234");
}

TEST_F(VariablesTest, LimitsPerUserAndPerRoom) {
  WireClient a(server.port()), b(server.port()), c(server.port());
  join(a, "alice", "lobby");
  join(b, "bobby", "lobby");
  join(c, "carol", "lobby");
  // Two per user in one room; the configured two of lobby do not count.
  EXPECT_EQ(codeOf(ask(a, addVariable("aaaa1", "1"), "addVariable")), "0");
  EXPECT_EQ(codeOf(ask(a, addVariable("aaaa2", "1"), "addVariable")), "0");
  // The room holds only 2 of its 4 client-made variables here, so it is the limit of 2 per user
  // that refuses. Both limits answer with the same code, 232.
  EXPECT_EQ(codeOf(ask(a, addVariable("aaaa3", "1"), "addVariable")), "232");
  EXPECT_EQ(codeOf(ask(b, addVariable("bbbb1", "1"), "addVariable")), "0");
  // This is the fourth client-made variable. If the two configured ones counted, the room would
  // have been full after alice's two.
  EXPECT_EQ(codeOf(ask(b, addVariable("bbbb2", "1"), "addVariable")), "0");
  // Four client-made variables fill the room, even for a user who has none.
  EXPECT_EQ(codeOf(ask(c, addVariable("cccc1", "1"), "addVariable")), "232");
  // The limit is checked before the name.
  EXPECT_EQ(codeOf(ask(c, addVariable("ab", "1"), "addVariable")), "232");
  // The same user may add two more in another room.
  EXPECT_EQ(codeOf(a.roomLogin("hall")), "0");
  // The name refused in lobby is accepted in hall, where alice starts again from zero. Her third
  // variable there is refused with only 2 of 4 in the room.
  EXPECT_EQ(codeOf(ask(a, addVariable("aaaa3", "1"), "addVariable")), "0");
  EXPECT_EQ(codeOf(ask(a, addVariable("aaaa4", "1"), "addVariable")), "0");
  EXPECT_EQ(codeOf(ask(a, addVariable("aaaa5", "1"), "addVariable")), "232");
  // A deletion makes room again.
  EXPECT_EQ(codeOf(ask(b, delVariable("bbbb1"), "delVariable")), "0");
  // bobby's deletion frees one place in the room, and carol, who has none, may use it.
  EXPECT_EQ(codeOf(ask(c, addVariable("cccc1", "1"), "addVariable")), "0");
}

TEST_F(VariablesTest, DomainWithoutVariablesPerUser) {
  WireClient c(server.port());
  join(c, "nora", "lobby", "novars", "pw");
  // One good name, one too short and one too long (30 characters). All three answer 231, so a
  // limit of zero per user is checked before the name and has a code of its own.
  for (const std::string& name : {std::string("abcd"), std::string("ab"), std::string(30, 'n')}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(codeOf(ask(c, addVariable(name, "1"), "addVariable")), "231");
  }
}

TEST_F(VariablesTest, NoticesOfPublicVariables) {
  // Two members of lobby, and three clients who must hear nothing: one in another room, one in a
  // room of the same name in another domain, and one in no room.
  WireClient a(server.port()), b(server.port()), elsewhere(server.port()), twin(server.port()),
      roomless(server.port());
  join(a, "alice", "lobby");
  join(b, "bobby", "lobby");
  join(elsewhere, "carol", "hall");
  join(twin, "tomas", "lobby", "twin", "pw");
  join(roomless, "dolly", "");
  // Clears the arrivals that alice saw, so that later calls of pending(a) return variable notices
  // only.
  pending(a);

  // addVariable: the other members only.
  a.send(wrap(addVariable("score", "1 &lt; 2")));
  EXPECT_EQ(a.receiveBody(), answer("addVariable", "0", "7"));
  EXPECT_EQ(pending(b),
            "<received action=\"addVariable\" sentFrom=\"alice\"><data><score>1 &lt; 2</score></data></received>");
  // setVariable: the other members only, whoever made the variable.
  b.send(wrap(setVariable("score", "<a>1</a><b>2</b>")));
  EXPECT_EQ(b.receiveBody(), answer("setVariable", "0", "8"));
  // The two child elements become the text "1 2" before the value is stored, and the notice
  // carries that text, not the markup bobby sent.
  EXPECT_EQ(pending(a), "<received action=\"setVariable\" sentFrom=\"bobby\"><data><score>1 2</score></data></received>");
  // delVariable: every member, the sender first of all.
  a.send(wrap(delVariable("score")));
  // The deletion notice gives the name but no sentFrom, and sender and other members receive the
  // same body.
  EXPECT_EQ(a.receiveBody(), "<received action=\"delVariable\" name=\"score\"/>");
  EXPECT_EQ(a.receiveBody(), answer("delVariable", "0", "9"));
  EXPECT_EQ(pending(b), "<received action=\"delVariable\" name=\"score\"/>");

  // These three are read only now, so an empty result covers the adding, the changing and the
  // deleting together.
  for (WireClient* other : {&elsewhere, &twin, &roomless}) EXPECT_EQ(pending(*other), "");
  EXPECT_EQ(pending(a), "");
}

TEST_F(VariablesTest, PrivateVariablesAreAnnouncedToNobody) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "lobby");
  join(b, "bobby", "lobby");
  pending(a);
  // The flag is read without regard to case, so "TRUE" makes the variable private.
  a.send(wrap(addVariable("hand", "ace", " isPrivate=\"TRUE\"")));
  EXPECT_EQ(a.receiveBody(), answer("addVariable", "0", "7"));
  b.send(wrap("<variableList sid=\"1\"/>"));
  // bobby's first message after joining is this list, which shows that no notice of the new
  // variable came before it. The count leaves the variable out too.
  EXPECT_EQ(b.receiveBody(), "<response action=\"variableList\" errorCode=\"0\" sid=\"1\"><data variableCount=\"1\">"
                             "<topic>Welcome</topic></data></response>");
  b.send(wrap(setVariable("hand", "king")));
  // Private only hides a variable from lists and notices: a member who knows the name may still
  // read and change it.
  EXPECT_EQ(b.receiveBody(), answer("setVariable", "0", "8"));
  b.send(wrap(getVariable("hand")));
  EXPECT_EQ(b.receiveBody(),
            "<response action=\"getVariable\" errorCode=\"0\" sid=\"6\"><data><hand>king</hand></data></response>");
  EXPECT_EQ(pending(a), "");
  b.send(wrap(delVariable("hand")));
  // bobby could change the value but did not create the variable, so he may not delete it.
  EXPECT_EQ(b.receiveBody(), answer("delVariable", "242", "9"));
  a.send(wrap(delVariable("hand")));
  // The answer is the first thing alice receives. For a public variable the deletion notice would
  // come before it.
  EXPECT_EQ(a.receiveBody(), answer("delVariable", "0", "9"));
  EXPECT_EQ(pending(b), "");
}

TEST_F(VariablesTest, ValueIsTheTextOfTheDataElement) {
  WireClient c(server.port());
  join(c, "alice", "hall");
  // An empty value is allowed at creation; the loop then overwrites this one variable again and
  // again.
  ASSERT_EQ(codeOf(ask(c, addVariable("slot", ""), "addVariable")), "0");
  struct Case {
    std::string data, entry;
  };
  // The value is made of the text pieces joined by one blank. In the fourth row the pieces are x,
  // 1, y and the CDATA text; the blank between the elements and the comment add nothing. The join
  // ignores word boundaries, so "deep" followed by "er" becomes "deep er".
  for (const Case& k : std::vector<Case>{
           {"plain text", "<slot>plain text</slot>"},
           {"a &lt; b &amp; &quot;c&quot;", "<slot>a &lt; b &amp; &quot;c&quot;</slot>"},
           {"<a>1</a><b>2</b>", "<slot>1 2</slot>"},
           {"x<a>1</a> <b/>y<![CDATA[<z>]]><!-- note -->", "<slot>x 1 y &lt;z&gt;</slot>"},
           {"<a><b>deep</b>er</a>", "<slot>deep er</slot>"},
           {"", "<slot></slot>"},
       }) {
    SCOPED_TRACE(k.data);
    c.send(wrap(setVariable("slot", k.data)));
    EXPECT_EQ(c.receiveBody(), answer("setVariable", "0", "8"));
    c.send(wrap(getVariable("slot")));
    // Markup characters are escaped again on output, so text that came in as CDATA leaves as
    // entities.
    EXPECT_EQ(c.receiveBody(),
              "<response action=\"getVariable\" errorCode=\"0\" sid=\"6\"><data>" + k.entry + "</data></response>");
  }
}

TEST_F(VariablesTest, DeletingIsForTheCreatorOnly) {
  WireClient a(server.port()), b(server.port());
  join(a, "alice", "hall");
  join(b, "bobby", "hall");
  EXPECT_EQ(codeOf(ask(a, addVariable("mine", "1"), "addVariable")), "0");
  b.send(wrap(delVariable("mine")));
  // alice's addVariable notice is still waiting for bobby, so the test skips ahead to the deletion
  // answer.
  EXPECT_EQ(b.receiveUntil("action=\"delVariable\""), answer("delVariable", "242", "9"));
  a.send(wrap(delVariable("mine")));
  // The pattern includes the start of the response element because alice also receives a notice
  // with the same action, and it comes first.
  EXPECT_EQ(a.receiveUntil("<response action=\"delVariable\""), answer("delVariable", "0", "9"));
  a.send(wrap(delVariable("mine")));
  // The second attempt finds no variable: 241, not 242.
  EXPECT_EQ(a.receiveBody(), answer("delVariable", "241", "9"));
}

// Many clients add, change and delete variables of one room at once. Each
// client's own variables change only by its own requests, so their answers
// are known; changes of other clients' variables may find them or not.
TEST(VariablesConcurrencyTest, ManyClientsAtOnce) {
  // The operation repeats every 5 steps and the name every 4, so within 20 steps each name meets
  // each kind of operation; 300 steps make 15 such rounds. With 8 clients and 4 names each there
  // are at most 32 variables, so no limit is ever reached and 232 cannot occur.
  constexpr int kClients = 8, kOperations = 300, kOwnNames = 4;
  const std::string domains =
      R"(      <domain name="demo" password="demo" maxVariables="100" maxVariablesPerUser="4" maxRooms="50" maxRoomsPerUser="2">
        <room name="arena" password=""/>
      </domain>
)";
  TestServer server(makeConfig(domains, "", "isLogging=\"false\" isLoggingError=\"true\" isLoggingMsg=\"false\""));
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<WireClient>(server.port()));
    join(*clients.back(), "player" + std::to_string(i), "arena");
  }
  // Entry i is touched by thread i alone while the threads run, and the vector is never resized,
  // so no lock is needed. The main thread reads it after joining them.
  std::vector<std::set<std::string>> owned(kClients);
  std::vector<std::thread> threads;
  // i is captured by value because the loop goes on changing it while the threads start;
  // everything else is shared by reference and outlives them.
  for (int i = 0; i < kClients; ++i)
    threads.emplace_back([&, i] {
      WireClient& c = *clients[i];
      auto own = [&](int k) { return "var" + std::to_string(i) + "x" + std::to_string(k); };
      for (int n = 0; n < kOperations; ++n) {
        std::string name = own(n % kOwnNames);
        // Taken before the request is sent, since it decides which answer is expected.
        bool exists = owned[i].count(name) > 0;
        switch (n % 5) {
          case 0:
          case 1:
            EXPECT_EQ(codeOf(ask(c, addVariable(name, "&lt;" + std::to_string(n)), "addVariable")),
                      exists ? "234" : "0");
            // After a refusal for a name already taken, the insertion changes nothing, so both
            // outcomes leave the set correct.
            owned[i].insert(name);
            break;
          case 2: {
            // The target moves round the clients with n: client 0 at step 2 sets var2x2. It is the
            // client's own variable when n is a multiple of 8, for example at step 32.
            std::string other = "var" + std::to_string((i + n) % kClients) + "x" + std::to_string(n % kOwnNames);
            std::string code = codeOf(ask(c, setVariable(other, std::to_string(n)), "setVariable"));
            // Only its creator can delete a variable, so for the client's own name the answer is
            // certain. Another client may add or delete its variable at this very moment, so both
            // codes are right.
            if (other == name)
              EXPECT_EQ(code, exists ? "0" : "221");
            else
              EXPECT_TRUE(code == "0" || code == "221") << code;
            break;
          }
          case 3:
            EXPECT_EQ(codeOf(ask(c, delVariable(name), "delVariable")), exists ? "0" : "241");
            owned[i].erase(name);
            break;
          case 4: {
            // A room of one's own comes and goes; everybody in the domain is told.
            std::string room = "room" + std::to_string(i);
            // The room is deleted before the next step, so a client never has more than one and
            // the room limits are not reached.
            EXPECT_EQ(codeOf(ask(c, "<addRoom sid=\"r\" name=\"" + room + "\"/>", "addRoom")), "0");
            EXPECT_EQ(codeOf(ask(c, "<delRoom sid=\"r\" name=\"" + room + "\"/>", "delRoom")), "0");
            break;
          }
        }
      }
    });
  // The sets may be read, and the final list compared with them, only once no thread is running.
  for (auto& t : threads) t.join();

  // For each client the last steps add names 3 (step 295) and 0 (step 296) and delete 1 (step 293)
  // and 2 (step 298), so two names remain and the sum is 16.
  size_t expected = 0;
  for (auto& names : owned) expected += names.size();
  WireClient& first = *clients.front();
  std::string list = ask(first, "<variableList sid=\"1\"/>", "variableList");
  EXPECT_THAT(list, HasSubstr("variableCount=\"" + std::to_string(expected) + "\""));
  for (int i = 0; i < kClients; ++i)
    for (const std::string& name : owned[i]) EXPECT_THAT(list, HasSubstr("<" + name + ">")) << name;
}

// A room's variables are bounded in total (a quarter of a connection's send
// queue, as variableList writes them), so that members storing large values
// can never make the list larger than the queue of whoever asks for it: the
// list is answered in full, also in a busy room whose queue is never empty.
TEST(VariablesSizeTest, ListIsAnsweredInFullInABusyRoom) {
  const std::string domains =
      R"(      <domain name="demo" password="demo" maxVariables="200" maxVariablesPerUser="50">
        <room name="lobby" password=""/>
      </domain>
)";
  const size_t kBound = ModuleOptions{}.sendQueueLimitBytes / 4;
  // One value fits a message easily, and so does the doubled value of 126 KiB used at the end,
  // under the limit of 128. That request must be answered with a code, not fail for its length.
  const std::string value(63 * 1024, 'v');
  TestServer server(
      makeConfig(domains, "maxMsgLength=\"128\"", "isLogging=\"false\" isLoggingError=\"true\" isLoggingMsg=\"false\""));
  WireClient lister(server.port()), chatter(server.port());
  join(lister, "lister", "lobby");
  join(chatter, "chatter", "lobby");
  std::vector<std::unique_ptr<WireClient>> adders;
  // Four members with 50 variables each come to exactly the 200 the domain allows, so neither
  // count limit can refuse an addition and the size is the only reason left.
  for (int i = 0; i < 4; ++i) {
    adders.push_back(std::make_unique<WireClient>(server.port()));
    join(*adders.back(), "adder" + std::to_string(i), "lobby");
  }
  // Four members try 50 variables of 63 KiB each.
  std::vector<std::string> stored;
  size_t storedBytes = 0;
  for (int k = 0; k < 50; ++k)
    for (int i = 0; i < 4; ++i) {
      std::string name = "v" + std::to_string(i) + "x" + std::to_string(k);
      std::string code = codeOf(ask(*adders[i], addVariable(name, value), "addVariable"));
      // An entry is written as an opening tag, the value and a closing tag: the name twice plus 5
      // characters of markup. For v0x0 that is 8 + 5 + 64512 = 64525 bytes.
      size_t entry = 2 * name.size() + 5 + value.size();
      if (code == "0") {
        stored.push_back(name);
        storedBytes += entry;
      } else {
        EXPECT_EQ(code, "235") << name;
        // Checks the other direction as well: a refusal is right only if this entry would really
        // have passed the bound.
        EXPECT_GT(storedBytes + entry, kBound) << name;
      }
    }
  // An assertion, not an expectation, because front() is called on the vector further down.
  ASSERT_FALSE(stored.empty());
  EXPECT_LE(storedBytes, kBound);
  adders.clear();  // their variables stay: the room is a configured one

  // The room is busy: a member talks all the time, so the lister's queue is
  // never empty when its list is queued.
  std::atomic<bool> stop{false};
  // The thread uses chatter only, and the main thread leaves that client alone until the join, so
  // no connection is shared between threads.
  std::thread talk([&] {
    for (int n = 0; !stop; ++n) {
      ask(chatter, "<roomMsg sid=\"c\"><data>" + std::string(1024, 'c') + std::to_string(n) + "</data></roomMsg>",
          "roomMsg");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Waits for the first chat message, so that the talking is known to have begun before the list
  // is requested.
  EXPECT_THAT(lister.receiveUntil("action=\"roomMsg\""), HasSubstr("sentFrom=\"chatter\""));
  std::string list = ask(lister, "<variableList sid=\"1\"/>", "variableList");
  EXPECT_EQ(codeOf(list), "0");
  EXPECT_THAT(list, HasSubstr("variableCount=\"" + std::to_string(stored.size()) + "\""));
  // Looks for the complete value between both tags, so a shortened or missing entry fails even if
  // the count is right.
  for (const std::string& name : stored) EXPECT_THAT(list, HasSubstr("<" + name + ">" + value + "</" + name + ">"));

  // A change that would pass the bound is refused and changes nothing; one
  // that shrinks a variable passes.
  const std::string& first = stored.front();
  // Doubling the value adds 64512 bytes. Once an addition has been refused, less than one further
  // entry is free in the room.
  EXPECT_EQ(codeOf(ask(lister, setVariable(first, value + value), "setVariable")), "235");
  EXPECT_EQ(ask(lister, getVariable(first), "getVariable"),
            "<response action=\"getVariable\" errorCode=\"0\" sid=\"6\"><data><" + first + ">" + value + "</" +
                first + "></data></response>");
  EXPECT_EQ(codeOf(ask(lister, setVariable(first, "small"), "setVariable")), "0");
  // The flag is set before the join, or the loop would never end; the thread must be joined before
  // the locals it refers to go away.
  stop = true;
  talk.join();
  // The lister's connection has survived the large list and is still served.
  EXPECT_EQ(codeOf(ask(lister, "<myRoom sid=\"m\"/>", "myRoom")), "0");
}

}  // namespace
}  // namespace parlo::test
