// WebSocket clients on the socket server's endpoints, over real frames:
// the handshake, the NUL framing inside frames, control frames, refusals,
// endpoint kinds, origins and forwarded addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net/WebSocketFrames.h"
#include "net/WebSocketHandshake.h"
#include "support/FreePort.h"
#include "support/TestServer.h"
#include "support/WebSocketClient.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
namespace ws = net::ws;

// The length is given because the text begins with a NUL; without it the constructor would stop
// there and yield an empty string.
const std::string kTerminator("\0\r\n", 3);

// The standard configuration with `connections` as the endpoints (each on
// 127.0.0.1 with an ephemeral port) and `websocket` beside them.
std::string wsConfig(const std::string& connections = "<connection ip=\"127.0.0.1\" port=\"0\"/>",
                     const std::string& websocket = "", const std::string& socketAttributes = "",
                     const std::string& extraSections = "") {
  std::string config = makeConfig(standardDomains(), socketAttributes,
                                  "isLogging=\"true\" isLoggingError=\"true\" isLoggingMsg=\"true\"", extraSections);
  // Must match the text makeConfig writes character for character. If it does not, find returns
  // npos and replace throws out_of_range.
  const std::string single = "<connections><connection ip=\"127.0.0.1\" port=\"0\"/></connections>";
  config.replace(config.find(single), single.size(), "<connections>" + connections + "</connections>\n" + websocket);
  return config;
}

uint16_t closeCode(const WebSocketClient::Frame& f) {
  // The code is the first two payload bytes, high byte first: 0x0f and 0xa1 give 15 * 256 + 161 =
  // 4001. The casts keep a byte above 0x7f from turning negative where char is signed. A payload
  // too short for a code yields 0.
  return f.payload.size() >= 2 ? static_cast<uint16_t>(uint8_t(f.payload[0]) << 8 | uint8_t(f.payload[1])) : 0;
}

TEST(WebSocketTest, HandshakeTable) {
  TestServer server(wsConfig());
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;  // header -> value ("" removes it)
    int status;
    std::optional<std::string> protocol;
  } cases[] = {
      {"as a browser sends it", {}, 101, std::nullopt},
      {"no version", {{"Sec-WebSocket-Version", ""}}, 426, std::nullopt},
      {"version 8", {{"Sec-WebSocket-Version", "8"}}, 426, std::nullopt},
      {"no key", {{"Sec-WebSocket-Key", ""}}, 400, std::nullopt},
      {"key not 16 bytes", {{"Sec-WebSocket-Key", "c2hvcnQ="}}, 400, std::nullopt},
      {"no upgrade", {{"Upgrade", ""}}, 426, std::nullopt},
      {"binary offered", {{"Sec-WebSocket-Protocol", "xmlsocket, binary"}}, 101, "binary"},
      {"another subprotocol offered", {{"Sec-WebSocket-Protocol", "chat"}}, 101, std::nullopt},
      {"extensions offered", {{"Sec-WebSocket-Extensions", "permessage-deflate, x-webkit-deflate-frame"}}, 101,
       std::nullopt},
  };
  for (auto& c : cases) {
    auto headers = WebSocketClient::browserHeaders();
    // Each row states only how it differs from a browser's request, so a refusal can be traced to
    // that one header.
    for (auto& [name, value] : c.changes) headers[name] = value;
    WebSocketClient client(server.port());
    EXPECT_EQ(client.handshake(headers), c.status) << c.what << "\n" << client.answerHead();
    // An empty optional demands that the header is absent. A subprotocol the server does not
    // choose is left unanswered and the handshake still succeeds.
    EXPECT_EQ(client.answerHeader("Sec-WebSocket-Protocol"), c.protocol) << c.what;
    // Offered extensions are never accepted, so frames stay in their basic form.
    EXPECT_FALSE(client.answerHeader("Sec-WebSocket-Extensions")) << c.what;
    if (c.status == 101) {
      // The accept value is derived from this client's own key. The login after it shows that
      // frames really pass in both directions.
      EXPECT_EQ(client.answerHeader("Sec-WebSocket-Accept"), ws::acceptKey(client.key())) << c.what;
      EXPECT_THAT(client.login("user"), HasSubstr("errorCode=\"0\"")) << c.what;
    } else {
      if (c.status == 426) {
        // A 426 has to name the version the server speaks, also in the row where only the Upgrade
        // header is missing.
        EXPECT_EQ(client.answerHeader("Sec-WebSocket-Version"), "13") << c.what;
      }
      EXPECT_TRUE(client.closedByPeer()) << c.what;
    }
  }
  // A request that never ends within the cap.
  WebSocketClient endless(server.port());
  // The request has no blank line to end it, so the server has to give up on size and close
  // instead of collecting more.
  endless.sendRaw("GET / HTTP/1.1\r\nHost: h\r\nX-Filler: " + std::string(20000, 'f'));
  EXPECT_TRUE(endless.closedByPeer());
}

TEST(WebSocketTest, FramesCarryTheMessageStream) {
  TestServer server(wsConfig());
  WebSocketClient c(server.port());
  ASSERT_TRUE(c.open());
  // One login split over three frames, a ping between two of them.
  std::string login = wrap("<login nickName=\"wsuser\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/>");
  // The first frame names the type and the later ones are continuations; only the last is marked
  // final. A control frame may stand between fragments and must not disturb the message being put
  // together. The NUL that ends the login comes with the last part.
  c.sendFrame(ws::kBinary, login.substr(0, 10), false);
  c.sendFrame(ws::kContinuation, login.substr(10, 20), false);
  c.sendFrame(ws::kPing, "are you there");
  c.sendFrame(ws::kContinuation, login.substr(30) + std::string(1, '\0'), true);
  auto pong = c.waitForFrame(ws::kPong);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, "are you there");
  EXPECT_THAT(c.receiveBody(), HasSubstr("errorCode=\"0\" sid=\"1\""));
  // Two messages in one text frame, the second ending in a binary one.
  std::string join = wrap("<roomLogin room=\"lobby\" password=\"\" sid=\"2\"/>");
  std::string echo = wrap("<echo sid=\"3\"><data>hi</data></echo>");
  // Messages end at the NUL, not at the frame: this frame holds the whole roomLogin and the first
  // 12 characters of the echo. The rest comes in a frame of another type, which must make no
  // difference.
  c.sendFrame(ws::kText, join + std::string(1, '\0') + echo.substr(0, 12));
  c.sendFrame(ws::kBinary, echo.substr(12) + std::string(1, '\0'));
  EXPECT_THAT(c.receiveUntil("action=\"roomLogin\" errorCode"), HasSubstr("errorCode=\"0\""));
  EXPECT_THAT(c.receiveUntil("action=\"echo\""), HasSubstr("<data>hi</data>"));
  // Every message came as one binary frame with the bytes a TCP client gets.
  size_t dataFrames = 0;
  for (auto& f : c.frames()) {
    if (f.opcode == ws::kPong) continue;
    ++dataFrames;
    EXPECT_EQ(f.opcode, ws::kBinary);
    EXPECT_TRUE(f.fin);
    // The first NUL in the payload must be the one of the terminator, so a frame holds exactly one
    // message.
    EXPECT_EQ(f.payload.find('\0'), f.payload.size() - kTerminator.size()) << f.payload;
    EXPECT_EQ(f.payload.substr(f.payload.size() - 3), kTerminator);
  }
  // At least the answers to login, roomLogin and echo; notices may add more.
  EXPECT_GE(dataFrames, 3u);
}

TEST(WebSocketTest, MessageOverMaxMsgLengthCloses) {
  TestServer server(wsConfig("<connection ip=\"127.0.0.1\" port=\"0\"/>", "", "maxMsgLength=\"1\""));
  WebSocketClient c(server.port());
  ASSERT_TRUE(c.open());
  ASSERT_THAT(c.login("bigsender"), HasSubstr("errorCode=\"0\""));
  // Neither part exceeds 1024 bytes, but together they make 1210. The limit has to apply to the
  // growing message, since no final frame and no NUL ever arrives.
  c.sendFrame(ws::kBinary, "<protocol>" + std::string(600, 'x'), false);
  c.sendFrame(ws::kContinuation, std::string(600, 'y'), false);
  auto close = c.waitForFrame(ws::kClose);
  ASSERT_TRUE(close);
  EXPECT_EQ(closeCode(*close), ws::kMessageTooBig);
  // The client returns the close frame, and then the server ends the TCP connection.
  c.sendFrame(ws::kClose, close->payload);
  EXPECT_TRUE(c.closedByPeer());
}

TEST(WebSocketTest, FrameFaultsClose) {
  TestServer server(wsConfig("<connection ip=\"127.0.0.1\" port=\"0\"/>", "<websocket maxFrameLength=\"1\"/>"));
  // In the first row 0x82 is a final binary frame and 0x03 a length of 3 without the mask bit,
  // which clients must set. The literal is split because the letters abc would otherwise be read
  // as part of the hex escape.
  struct Case {
    const char* what;
    std::string wire;  // sent after the handshake
    uint16_t code;
  } cases[] = {
      {"unmasked frame", std::string("\x82\x03" "abc", 5), ws::kProtocolError},
      {"frame over maxFrameLength", "", ws::kMessageTooBig},
  };
  for (auto& c : cases) {
    WebSocketClient client(server.port());
    ASSERT_TRUE(client.open());
    // An empty wire stands for the oversized frame: 1025 bytes, one more than the limit allows,
    // properly masked by sendFrame so that only its length is at fault.
    if (c.wire.empty())
      client.sendFrame(ws::kBinary, std::string(1025, 'z'));
    else
      client.sendRaw(c.wire);
    auto close = client.waitForFrame(ws::kClose);
    ASSERT_TRUE(close) << c.what;
    EXPECT_EQ(closeCode(*close), c.code) << c.what;
    // Here the client sends no close frame in return, and the server must end the connection all
    // the same.
    EXPECT_TRUE(client.closedByPeer()) << c.what;
  }
}

TEST(WebSocketTest, CloseHandshakeBothWays) {
  TestServer server(wsConfig());
  {
    // The client closes (as Ruffle does, with an empty close frame).
    WebSocketClient c(server.port());
    ASSERT_TRUE(c.open());
    ASSERT_THAT(c.login("leaver"), HasSubstr("errorCode=\"0\""));
    c.sendFrame(ws::kClose, "");
    auto answer = c.waitForFrame(ws::kClose);
    ASSERT_TRUE(answer);
    // An empty close frame carries no code, so the server answers with 1000 instead of echoing.
    EXPECT_EQ(closeCode(*answer), ws::kNormalClosure);
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    // A close with a code is echoed.
    WebSocketClient c(server.port());
    ASSERT_TRUE(c.open());
    // The split after the hex bytes keeps the b of "bye" out of the escape.
    c.sendFrame(ws::kClose, std::string("\x0f\xa1" "bye", 5));  // 4001
    auto answer = c.waitForFrame(ws::kClose);
    ASSERT_TRUE(answer);
    EXPECT_EQ(closeCode(*answer), 4001);
  }
  {
    // The server ends the connection: its messages, then close 1000; the
    // client answers and the server closes the TCP connection.
    WebSocketClient c(server.port());
    ASSERT_TRUE(c.open());
    ASSERT_THAT(c.login("quitter"), HasSubstr("errorCode=\"0\""));
    c.send(wrap("<disconnect sid=\"9\"/>"));
    // Both messages have to arrive before the close frame, the answer first and the server's own
    // disconnect second.
    EXPECT_EQ(c.receiveBody(), "<response action=\"disconnect\" errorCode=\"0\" sid=\"9\"/>");
    EXPECT_EQ(c.receiveBody(), "<response action=\"disconnect\" sentFrom=\"server\"/>");
    auto close = c.waitForFrame(ws::kClose);
    ASSERT_TRUE(close);
    EXPECT_EQ(closeCode(*close), ws::kNormalClosure);
    EXPECT_EQ(c.frames().back().opcode, ws::kBinary) << "nothing after the close";
    c.sendFrame(ws::kClose, close->payload);
    EXPECT_TRUE(c.closedByPeer());
  }
}

TEST(WebSocketTest, PolicyAnswerIsAFrameThenClose) {
  // The policy is supplied with a plain LF, while the answer expected below ends in CR LF.
  TestServer server(wsConfig(), "<cross-domain-policy/>\n");
  WebSocketClient c(server.port());
  ASSERT_TRUE(c.open());
  // Sent without a login, in a frame like any other message.
  c.send("<policy-file-request/>");
  EXPECT_EQ(c.receive(), "<cross-domain-policy/>\r\n");
  auto close = c.waitForFrame(ws::kClose);
  ASSERT_TRUE(close);
  EXPECT_EQ(closeCode(*close), ws::kNormalClosure);
  EXPECT_EQ(c.frames().front().opcode, ws::kBinary);
}

TEST(WebSocketTest, RefusalAtAdmissionArrivesAsAFrame) {
  // One user is allowed in total, and the first client holds that place for the whole test.
  TestServer server(wsConfig("<connection ip=\"127.0.0.1\" port=\"0\"/>", "", "maxUsers=\"1\""));
  WireClient first(server.port());
  ASSERT_THAT(first.login("first"), HasSubstr("errorCode=\"0\""));
  const std::string refusal = "<protocol><received action=\"disconnect\" code=\"2\" sentFrom=\"server\"/></protocol>";
  {
    WebSocketClient c(server.port());
    // The handshake succeeds even though the server is full, so the refusal travels as an ordinary
    // message and not as an HTTP status.
    ASSERT_EQ(c.handshake(), 101);
    EXPECT_EQ(c.receive(), refusal);
    auto close = c.waitForFrame(ws::kClose);
    ASSERT_TRUE(close);
    EXPECT_EQ(closeCode(*close), ws::kNormalClosure);
    c.sendFrame(ws::kClose, close->payload);
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    // A TCP client that speaks first gets it as before.
    WireClient c(server.port());
    c.send(wrap("<socket-server-id/>"));
    EXPECT_EQ(c.receive(), refusal);
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    // A TCP client that waits gets it too, after the wait for its first bytes.
    WireClient c(server.port());
    // This client sends nothing, so the server cannot tell which kind it is; it must settle for
    // the plain form once the wait is over.
    EXPECT_EQ(c.receive(), refusal);
    EXPECT_TRUE(c.closedByPeer());
  }
}

TEST(WebSocketTest, WebSocketAndTcpClientsShareARoom) {
  TestServer server(wsConfig());
  WebSocketClient web(server.port());
  ASSERT_TRUE(web.open());
  WireClient tcp(server.port());
  ASSERT_THAT(web.login("webby"), HasSubstr("errorCode=\"0\""));
  ASSERT_THAT(tcp.login("tcpy"), HasSubstr("errorCode=\"0\""));
  ASSERT_THAT(web.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  ASSERT_THAT(tcp.roomLogin("lobby"), HasSubstr("errorCode=\"0\""));
  web.send(wrap("<roomMsg sid=\"5\"><data>from the browser</data></roomMsg>"));
  // tcp has sent no roomMsg yet, so the bare word can only match the notice from webby.
  EXPECT_EQ(tcp.receiveUntil("roomMsg"),
            "<received action=\"roomMsg\" sentFrom=\"webby\"><data>from the browser</data></received>");
  tcp.send(wrap("<roomMsg sid=\"6\"><data>from a socket</data></roomMsg>"));
  // The longer pattern is needed because web may still have the answer to its own roomMsg waiting,
  // which has the same action.
  EXPECT_EQ(web.receiveUntil("action=\"roomMsg\" sentFrom=\"tcpy\""),
            "<received action=\"roomMsg\" sentFrom=\"tcpy\"><data>from a socket</data></received>");
}

TEST(WebSocketTest, EndpointKinds) {
  TestServer server(wsConfig("<connection ip=\"127.0.0.1\" port=\"0\" accept=\"websocket\"/>"
                             "<connection ip=\"127.0.0.1\" port=\"" + std::to_string(freeLoopbackPort()) +
                             "\" accept=\"xmlsocket\"/>"));
  auto ports = server.module().socketPorts();
  // The ports are used by index below, in the order in which the endpoints are configured: the
  // WebSocket one first.
  ASSERT_EQ(ports.size(), 2u);
  {
    WebSocketClient web(ports[0]);
    ASSERT_TRUE(web.open());
    EXPECT_THAT(web.login("webclient"), HasSubstr("errorCode=\"0\""));
    WireClient tcp(ports[0]);
    tcp.send(wrap("<socket-server-id/>"));
    // A plain client on a WebSocket endpoint is cut off without a single byte, as pending
    // confirms.
    EXPECT_TRUE(tcp.closedByPeer());
    EXPECT_EQ(tcp.pending(), "");
  }
  {
    WireClient tcp(ports[1]);
    EXPECT_THAT(tcp.login("tcpclient"), HasSubstr("errorCode=\"0\""));
    // An upgrade request is just bytes here: no HTTP answer, and the
    // message it forms is malformed.
    WireClient upgrade(ports[1]);
    upgrade.sendRaw("GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n\r\n");
    // The raw request carries no NUL, so the empty send supplies the terminator that turns those
    // bytes into one complete message.
    upgrade.send("");
    EXPECT_EQ(upgrade.receiveBody(), "<response errorCode=\"-1\"/>");
  }
}

TEST(WebSocketTest, OriginAllowList) {
  TestServer server(wsConfig("<connection ip=\"127.0.0.1\" port=\"0\"/>",
                             "<websocket><origin>https://games.example</origin></websocket>"));
  WebSocketClient allowed(server.port());
  EXPECT_TRUE(allowed.open("https://games.example"));
  WebSocketClient refused(server.port());
  // An origin that is not on the list is refused with a status in the HTTP answer, before any
  // frame is exchanged.
  EXPECT_EQ(refused.handshake(WebSocketClient::browserHeaders("https://evil.example")), 403);
  EXPECT_TRUE(refused.closedByPeer());
}

TEST(WebSocketTest, ForwardedAddressFromTrustedProxy) {
  // The black list stays the same in both parts and only the proxy setting changes. The clients
  // really connect from the loopback address, which is not listed, so only the header can cause a
  // refusal.
  auto config = [](const std::string& trusted) {
    return wsConfig("<connection ip=\"127.0.0.1\" port=\"0\"/>",
                    "<websocket>" + trusted + "</websocket>", "",
                    "  <black-list><ip>10.9.8.7</ip></black-list>\n");
  };
  auto withForwarded = [](const std::string& forwarded) {
    auto h = WebSocketClient::browserHeaders();
    h["X-Forwarded-For"] = forwarded;
    return h;
  };
  {
    // Behind a trusted proxy the forwarded address is checked again.
    TestServer server(config("<trusted-proxy>127.0.0.1</trusted-proxy>"));
    WebSocketClient listed(server.port());
    // The handshake is completed first and the connection closed afterwards, so a status of 101
    // does not yet mean that the client was admitted.
    ASSERT_EQ(listed.handshake(withForwarded("10.9.8.7")), 101);
    EXPECT_TRUE(listed.closedByPeer());
    WebSocketClient fine(server.port());
    // The right-most entry is the one the proxy appended; one further left is
    // the client's own word, whatever address it names.
    ASSERT_EQ(fine.handshake(withForwarded("10.9.8.7, 10.1.1.1")), 101);
    // The listed address stands on the left of the header and is ignored, so this login succeeds.
    EXPECT_THAT(fine.login("proxied"), HasSubstr("errorCode=\"0\""));
  }
  {
    // Without a trusted proxy the header is the client's word only.
    TestServer server(config(""));
    WebSocketClient c(server.port());
    ASSERT_EQ(c.handshake(withForwarded("10.9.8.7")), 101);
    // The same header that closed a connection above has no effect here.
    EXPECT_THAT(c.login("direct"), HasSubstr("errorCode=\"0\""));
  }
}

}  // namespace
}  // namespace parlo::test
