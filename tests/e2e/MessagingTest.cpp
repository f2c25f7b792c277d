// userMsg, roomMsg, echo, the listings and serverInfo over real sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Sends requests as raw XML and compares the answers, mostly character for character. The helper
// user connects, logs in and enters a room, so a test starts with clients whose own answers are
// already read. Notices about others still queue up at anyone in a room. A test therefore reads
// with receiveBody where it knows the next message, or with answer, which skips notices. Each test
// has its own server.
class MessagingTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(standardDomains(), "maxMsgLength=\"64\"")};
  // Logged in; in `room` unless it is empty.
  std::unique_ptr<WireClient> user(const std::string& nick, const std::string& room = "lobby",
                                   const std::string& domain = "demo", const std::string& password = "demo") {
    auto c = std::make_unique<WireClient>(server.port());
    c->login(nick, domain, password);
    if (!room.empty()) c->roomLogin(room);
    return c;
  }
  // Reads notices until the answer to `action` and returns it.
  static std::string answer(WireClient& c, const std::string& action) {
    // The opening response tag matters: a notice can carry the same action name, but in a received
    // element.
    return c.receiveUntil("<response action=\"" + action + "\"");
  }
};

TEST_F(MessagingTest, UserMsgDeliveryAndCodes) {
  auto anna = user("anna"), bert = user("bert", ""), carl = user("carl", "", "other", "pw");
  anna->receiveUntil("nothing", std::chrono::milliseconds(50));
  anna->send(wrap("<userMsg sendTo=\"bert\" type=\"chat\" sid=\"1\"><data a=\"1\">hi &amp; bye<e></e></data></userMsg>"));
  // The receiver needs no room, while the sender does, as the last check shows. The data is
  // written out afresh: the empty element comes back in its short form and the entity stays
  // escaped.
  EXPECT_EQ(bert->receiveBody(),
            "<received action=\"userMsg\" sentFrom=\"anna\" type=\"chat\"><data a=\"1\">hi &amp; bye<e/></data></received>");
  EXPECT_EQ(answer(*anna, "userMsg"), "<response action=\"userMsg\" type=\"chat\" errorCode=\"0\" sid=\"1\"/>");

  // A missing type is answered as "message". No addressee gives 31, no data 32. An addressee
  // unknown in the sender's domain gives 33: carl is in another one, and BERT fails because case
  // counts here, although it does not when a login checks for a taken name.
  struct Case {
    std::string request, answer;
  } cases[] = {
      {"<userMsg sendTo=\"bert\" sid=\"2\"><data/></userMsg>", "type=\"message\" errorCode=\"0\" sid=\"2\""},
      {"<userMsg sendTo=\"\" sid=\"3\"><data/></userMsg>", "type=\"message\" errorCode=\"31\" sid=\"3\""},
      {"<userMsg sendTo=\"bert\" sid=\"4\"/>", "type=\"message\" errorCode=\"32\" sid=\"4\""},
      {"<userMsg sendTo=\"BERT\" sid=\"5\"><data/></userMsg>", "type=\"message\" errorCode=\"33\" sid=\"5\""},
      {"<userMsg sendTo=\"carl\" sid=\"6\"><data/></userMsg>", "type=\"message\" errorCode=\"33\" sid=\"6\""},
      {"<userMsg sendTo=\"bert\" type=\"a&quot;b\" sid=\"&quot;\"><data/></userMsg>",
       "type=\"a&quot;b\" errorCode=\"0\" sid=\"&quot;\""},
  };
  for (auto& c : cases) {
    anna->send(wrap(c.request));
    EXPECT_EQ(answer(*anna, "userMsg"), "<response action=\"userMsg\" " + c.answer + "/>") << c.request;
  }
  // To itself: the notice first, then the answer.
  anna->send(wrap("<userMsg sendTo=\"anna\" sid=\"8\"><data>me</data></userMsg>"));
  EXPECT_EQ(anna->receiveBody(), "<received action=\"userMsg\" sentFrom=\"anna\" type=\"message\"><data>me</data></received>");
  EXPECT_THAT(anna->receiveBody(), HasSubstr("errorCode=\"0\" sid=\"8\""));
  // From a client in no room: -4 even though bert exists.
  bert->send(wrap("<userMsg sendTo=\"anna\" sid=\"9\"><data/></userMsg>"));
  // Two notices from the table are still unread at bert, those of sid 2 and of the quoted sid, and
  // answer reads past them.
  EXPECT_THAT(answer(*bert, "userMsg"), HasSubstr("errorCode=\"-4\" sid=\"9\""));
}

TEST_F(MessagingTest, RoomMsgReachesEveryMemberIncludingTheSender) {
  auto anna = user("anna");
  anna->send(wrap("<roomMsg sid=\"1\"><data>alone</data></roomMsg>"));
  EXPECT_EQ(anna->receiveBody(), "<received action=\"roomMsg\" sentFrom=\"anna\"><data>alone</data></received>");
  // The sender gets the notice even when alone, and 42 then says that nobody else was there.
  EXPECT_EQ(anna->receiveBody(), "<response action=\"roomMsg\" errorCode=\"42\" sid=\"1\"/>");

  auto bert = user("bert"), carl = user("carl", "lobby", "other", "pw"), dora = user("dora", "games");
  // The notice of bert's entry must be read first, or it would be taken for the room message
  // below.
  anna->receiveUntil("sentFrom=\"bert\"");
  anna->send(wrap("<roomMsg sid=\"2\"><data><![CDATA[<b>]]></data></roomMsg>"));
  // The CDATA section is passed on as it is, not turned into escaped text.
  const std::string notice = "<received action=\"roomMsg\" sentFrom=\"anna\"><data><![CDATA[<b>]]></data></received>";
  EXPECT_EQ(anna->receiveBody(), notice);
  EXPECT_EQ(anna->receiveBody(), "<response action=\"roomMsg\" errorCode=\"0\" sid=\"2\"/>");
  EXPECT_EQ(bert->receiveUntil("action=\"roomMsg\""), notice);
  EXPECT_TRUE(carl->silentFor(std::chrono::milliseconds(100)));
  // Ten milliseconds are enough here, since the wait for carl has already given a stray notice
  // 100.
  EXPECT_TRUE(dora->silentFor(std::chrono::milliseconds(10)));

  anna->send(wrap("<roomMsg sid=\"3\"/>"));
  // A message without data gets 41; without a room the answer is -4, as for lone below.
  EXPECT_EQ(answer(*anna, "roomMsg"), "<response action=\"roomMsg\" errorCode=\"41\" sid=\"3\"/>");
  auto lone = user("lone", "");
  lone->send(wrap("<roomMsg sid=\"4\"><data/></roomMsg>"));
  EXPECT_EQ(answer(*lone, "roomMsg"), "<response action=\"roomMsg\" errorCode=\"-4\" sid=\"4\"/>");
}

TEST_F(MessagingTest, EchoReturnsTheDataElementAsReceived) {
  auto c = user("anna", "");
  struct Case {
    // Blanks standing alone between elements are dropped, so the two before the i element and the
    // one before the comment vanish. Blanks inside text stay, doubled ones too.
    std::string data, back;
  } cases[] = {
      {"<data a=\"1\">x &amp; y</data>", "<data a=\"1\">x &amp; y</data>"},
      {"<data></data>", "<data/>"},
      {"<data q=\"&quot;\">  <i>keep  blanks </i> <!--c--></data>", "<data q=\"&quot;\"><i>keep  blanks </i><!--c--></data>"},
  };
  for (auto& k : cases) {
    c->send(wrap("<echo sid=\"e\">" + k.data + "</echo>"));
    EXPECT_EQ(c->receiveBody(), "<response action=\"echo\" errorCode=\"0\" sid=\"e\">" + k.back + "</response>");
  }
  // With no answer to wait for, silence for a while is all that can be checked.
  c->send(wrap("<echo sid=\"n\"/>"));  // no data: no answer at all
  EXPECT_TRUE(c->silentFor(std::chrono::milliseconds(200)));
}

TEST_F(MessagingTest, Listings) {
  auto anna = user("anna", "");
  anna->send(wrap("<userList sid=\"1\"/>"));
  // Listing users needs a room, since the list is of that room's members.
  EXPECT_EQ(anna->receiveBody(), "<response action=\"userList\" errorCode=\"-4\" sid=\"1\"/>");
  anna->send(wrap("<roomList sid=\"2\"/>"));  // no room needed; private rooms left out; escaped
  // The count covers only the rooms listed, so the private backstage is in neither.
  EXPECT_EQ(anna->receiveBody(),
            "<response action=\"roomList\" errorCode=\"0\" sid=\"2\"><data roomCount=\"2\">"
            "<room name=\"lobby\" category=\"general\" content=\"Chat &amp; more\" language=\"en\"/>"
            "<room name=\"games\" category=\"games\" content=\"\" language=\"\"/></data></response>");
  anna->roomLogin("lobby");
  anna->send(wrap("<userList sid=\"3\"/>"));
  EXPECT_EQ(anna->receiveBody(),
            "<response action=\"userList\" errorCode=\"0\" sid=\"3\"><data userCount=\"1\"><nickName>anna</nickName></data></response>");
  auto bert = user("bert"), carl = user("carl", "lobby", "other", "pw");
  bert->send(wrap("<userList sid=\"4\"/>"));
  // The other domain's lobby has the same name, yet carl is not in the list or the count.
  EXPECT_EQ(answer(*bert, "userList"),
            "<response action=\"userList\" errorCode=\"0\" sid=\"4\"><data userCount=\"2\"><nickName>anna</nickName>"
            "<nickName>bert</nickName></data></response>");

  auto solo = user("solo", "", "other", "pw");
  // This needs a second server with a domain whose only room is private.
  TestServer privateOnly(makeConfig("<domain name=\"p\" password=\"p\"><room name=\"r\" isPrivate=\"true\"/></domain>"));
  WireClient p(privateOnly.port());
  p.login("pete", "p", "p");
  p.send(wrap("<roomList sid=\"5\"/>"));
  // An empty list is written with an opening and a closing tag, unlike the short form that echo
  // returns for an empty element.
  EXPECT_EQ(p.receiveBody(), "<response action=\"roomList\" errorCode=\"0\" sid=\"5\"><data roomCount=\"0\"></data></response>");
}

TEST_F(MessagingTest, ServerInfo) {
  auto c = user("anna", "");
  c->send(wrap("<serverInfo sid=\"i\"/>"));
  // The pattern must match the whole answer. Dates and times are checked only for their shape, as
  // they change with each run; 64 is the maxMsgLength from the fixture's configuration.
  EXPECT_THAT(c->receiveBody(),
              MatchesRegex("<response action=\"serverInfo\" errorCode=\"0\" sid=\"i\"><data productName=\"Parlotron - Basic\" "
                           "fileVersion=\"2.8.3.0\" protocolVersion=\"2.8\" serverDate=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" "
                           "serverTime=\"[0-9]{2}:[0-9]{2}:[0-9]{2}\" startServerDate=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\" "
                           "startServerTime=\"[0-9]{2}:[0-9]{2}:[0-9]{2}\" maxMsgLength=\"64\"/></response>"));
}

}  // namespace
}  // namespace parlo::test
