// The outer layer of the protocol over real sockets: special requests, the
// envelope, malformed messages, the generic answers and the disconnect action.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::MatchesRegex;

// Line breaks are bare \n here, while the policy test expects \r\n in the answer, so the pair also
// pins the conversion on the way out.
const std::string kPolicy = "<cross-domain-policy>\n<allow-access-from domain=\"*\"/>\n</cross-domain-policy>\n";
const std::string kServerDisconnect = "<response action=\"disconnect\" sentFrom=\"server\"/>";

// GoogleTest builds a new fixture for each test, so every test has its own server and names such
// as "alice" can be used again without clashing.
class FramingTest : public ::testing::Test {
 protected:
  TestServer server{makeConfig(standardDomains()), kPolicy};
};

TEST_F(FramingTest, PolicyRequestIsAnsweredAndClosed) {
  WireClient c(server.port());
  // Also inside a protocol message, and ahead of a server-id request.
  c.send("<protocol><policy-file-request/><socket-server-id/></protocol>");
  EXPECT_EQ(c.receive(), "<cross-domain-policy>\r\n<allow-access-from domain=\"*\"/>\r\n</cross-domain-policy>\r\n");
  // The disconnect comes directly after the policy, which shows that the server-id request behind
  // it got no answer.
  EXPECT_EQ(c.receiveBody(), kServerDisconnect);
  EXPECT_TRUE(c.closedByPeer());
}

TEST_F(FramingTest, ServerIdIsAnsweredWithoutClosing) {
  WireClient c(server.port());
  c.send("<socket-server-id/>");
  EXPECT_EQ(c.receive(), "<socket-server id=\"test-server\"/>");
  // MatchesRegex must match the whole answer, so an extra attribute or a lower-case digit in
  // clientId fails the test. The login runs on the same connection, which proves it was left open.
  EXPECT_THAT(c.login("alice"),
              MatchesRegex("<response action=\"login\" clientId=\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                           "[0-9A-F]{12}\" errorCode=\"0\" sid=\"1\"/>"));
}

TEST(FramingNoIdTest, ServerIdWithoutConfiguredIdOnlyLogs) {
  TestServer server(makeConfig(standardDomains(), "id=\"\""));
  WireClient c(server.port());
  c.send("<socket-server-id/>");
  // Silence has to be checked before the login, whose answer would end it.
  EXPECT_TRUE(c.silentFor(std::chrono::milliseconds(300)));
  EXPECT_THAT(c.login("alice"), ::testing::HasSubstr("errorCode=\"0\""));
  server.onMain([&] { server.module().log.closeAll(); });
  EXPECT_THAT(server.home().readLogs("Server-"), ::testing::HasSubstr("\tServer identification: 127.0.0.1\r\n"));
}

// Malformed messages: "-1", the code-4 notice, the server's disconnect, close.
TEST_F(FramingTest, MalformedMessagesCloseTheConnection) {
  // Four ways to be malformed: an empty envelope, plain text, an unclosed element, and a
  // well-formed login that lacks the protocol envelope.
  for (const std::string message : {"<protocol></protocol>", "hello there, this is not xml at all",
                                    "<protocol><login nickName=\"x\"></protocol>", "<login nickName=\"alice\" x=\"1\"/>"}) {
    SCOPED_TRACE(message);
    WireClient c(server.port());
    c.send(message);
    EXPECT_EQ(c.receiveBody(), "<response errorCode=\"-1\"/>");
    EXPECT_EQ(c.receiveBody(), "<received action=\"disconnect\" code=\"4\" sentFrom=\"server\"/>");
    EXPECT_EQ(c.receiveBody(), kServerDisconnect);
    EXPECT_TRUE(c.closedByPeer());
  }
}

// Each refusal leaves the connection usable, as the login at the end shows. The answer carries
// neither the action nor the sid that was sent.
TEST_F(FramingTest, ActionsBeforeLoginAreRefusedWithMinus3) {
  WireClient c(server.port());
  c.send(wrap("<roomList sid=\"5\"/>"));
  EXPECT_EQ(c.receiveBody(), "<response errorCode=\"-3\"/>");
  c.send(wrap("hello"));  // a text node is no action either
  EXPECT_EQ(c.receiveBody(), "<response errorCode=\"-3\"/>");
  c.send(wrap("<noSuchAction/>"));
  EXPECT_EQ(c.receiveBody(), "<response errorCode=\"-3\"/>");
  EXPECT_THAT(c.login("alice"), ::testing::HasSubstr("errorCode=\"0\""));
}

TEST_F(FramingTest, UnknownActionAfterLoginGetsMinus2AndNothingAfterLogin) {
  WireClient c(server.port());
  // Upper-case envelope, blanks and line breaks before the action.
  c.send("<PROTOCOL>\r\n  <login nickName=\"alice\" domainName=\"demo\" domainPassword=\"demo\" sid=\"9\"/></PROTOCOL>");
  EXPECT_THAT(c.receiveBody(), ::testing::HasSubstr("errorCode=\"0\" sid=\"9\""));
  EXPECT_TRUE(c.silentFor(std::chrono::milliseconds(200)));  // no "-2" after a login
  c.send(wrap("<noSuchAction sid=\"3\"/>"));
  EXPECT_EQ(c.receiveBody(), "<response errorCode=\"-2\"/>");
  c.send(wrap("just text"));
  EXPECT_EQ(c.receiveBody(), "<response errorCode=\"-2\"/>");
  c.send(wrap("<myRoom sid=\"4\"/>"));  // the connection stayed
  // Unlike the -2 answers, the refusal of a known action names the action and returns its sid.
  EXPECT_EQ(c.receiveBody(), "<response action=\"myRoom\" errorCode=\"-4\" sid=\"4\"/>");
}

TEST_F(FramingTest, DisconnectActionAnswersTwiceAndTellsTheRoom) {
  WireClient a(server.port()), b(server.port());
  a.login("alice");
  b.login("bobby");
  a.roomLogin("lobby");
  b.roomLogin("lobby");
  // Alice first reads up to bobby's arrival in the room, otherwise the last check could meet that
  // notice instead of his leave.
  a.receiveUntil("sentFrom=\"bobby\"");
  // The sid holds an escaped quote, and the answer must escape it again or its own attribute would
  // end early.
  b.send(wrap("<disconnect sid=\"x&quot;1\"/>"));
  EXPECT_EQ(b.receiveBody(), "<response action=\"disconnect\" errorCode=\"0\" sid=\"x&quot;1\"/>");
  EXPECT_EQ(b.receiveBody(), kServerDisconnect);
  EXPECT_TRUE(b.closedByPeer());
  EXPECT_EQ(a.receiveBody(), "<received action=\"disconnect\" sentFrom=\"bobby\"/>");
}

TEST_F(FramingTest, MessageOverMaxMsgLengthClosesWithoutAnswer) {
  WireClient ok(server.port());
  ok.login("alice");
  // Exactly 64 KB is accepted.
  const std::string head = "<protocol><echo sid=\"1\"><data>", tail = "</data></echo></protocol>";
  // The envelope takes 30 bytes in front and 25 behind, so the filler is 65536 - 55 = 65481
  // characters.
  std::string exact = head + std::string(65536 - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), 65536u);
  ok.send(exact);
  EXPECT_THAT(ok.receiveBody(), ::testing::HasSubstr("action=\"echo\" errorCode=\"0\""));

  WireClient c(server.port());
  c.login("bobby");
  // One byte over the limit. In contrast to a malformed message, neither "-1" nor a disconnect
  // notice is sent.
  c.sendRaw(std::string(65537, 'x'));
  EXPECT_TRUE(c.closedByPeer());
  // Checked after the close, when nothing more can arrive.
  EXPECT_EQ(c.pending(), "");
}

}  // namespace
}  // namespace parlo::test
