// Clients behind a TCP balancer that sends the PROXY protocol: the server
// sees each client's own address (admission, caps, bans, the administrators'
// tries, the log), a trusted peer without a valid header is closed, and an
// untrusted peer is served as ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/ProtocolSteps.h"
#include "support/ProxyHeaders.h"
#include "support/TestServer.h"
#include "support/WebSocketClient.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kAdminConfig = R"(<?xml version="1.0"?>
<adminConfig>
  <admins>
    <admin name="Root" user="root" password="rootpass1"/>
  </admins>
</adminConfig>
)";

// The standard configuration with `trusted` (addresses or ranges) as the
// peers that send the PROXY header.
std::string proxyConfig(const std::vector<std::string>& trusted, const std::string& socketAttributes = "") {
  return trustingProxies(makeConfig(standardDomains(), socketAttributes), trusted);
}

// A client of the XML socket behind the proxy: the header goes first.
std::unique_ptr<WireClient> proxied(uint16_t port, const std::string& header) {
  auto c = std::make_unique<WireClient>(port);
  c->sendRaw(header);
  return c;
}

std::string adminLogin(WireClient& c, const std::string& password = "rootpass1") {
  c.send(wrap("<adminLogin user=\"root\" password=\"" + password + "\" sid=\"1\"/>"));
  return c.receiveBody();
}

class ProxyProtocolTest : public ::testing::Test {
 protected:
  TestServer server{proxyConfig({"127.0.0.1", "10.0.0.0/8"}, "maxConnectionsPerAddress=\"1\""), "", {},
                    {{"admin.config", kAdminConfig}}};
};

TEST_F(ProxyProtocolTest, ClientsAreSeenWithTheAddressTheHeaderNames) {
  struct Case {
    const char* what;
    std::string header;
    bool webSocket;
    std::string address;  // as the server sees the client
  } cases[] = {
      {"v1 TCP4", proxyV1Tcp4("203.0.113.7", 40001), false, "203.0.113.7"},
      {"v2 TCP4", proxyV2Tcp4("203.0.113.8", 40002), false, "203.0.113.8"},
      {"v2 TCP6", proxyV2(kV2Proxy, kV2Tcp6, addressBlock(AF_INET6, "2001:db8::9", 40003, "2001:db8::1", 9339)), false,
       "2001:db8::9"},
      {"v2 before a WebSocket handshake", proxyV2Tcp4("203.0.113.10", 40004), true, "203.0.113.10"},
      {"v1 before a WebSocket handshake", proxyV1Tcp4("203.0.113.11", 40005), true, "203.0.113.11"},
      // A health check speaks for the proxy itself.
      {"v2 LOCAL", proxyV2(kV2Local, kV2Unspec, ""), false, "127.0.0.1"},
  };
  std::vector<std::unique_ptr<WireClient>> clients;
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<WireClient> client;
    if (c.webSocket) {
      auto ws = std::make_unique<WebSocketClient>(server.port());
      ws->sendRaw(c.header);
      ASSERT_TRUE(ws->open());
      client = std::move(ws);
    } else {
      client = proxied(server.port(), c.header);
    }
    std::string nick = "user" + std::to_string(++n);
    EXPECT_EQ(codeOf(client->login(nick)), "0");
    // maxConnectionsPerAddress="1" counts the client's address, not the proxy's.
    auto second = proxied(server.port(), c.header);
    EXPECT_EQ(second->receiveBody(), "<received action=\"disconnect\" code=\"2\" sentFrom=\"server\"/>");
    clients.push_back(std::move(client));
  }
  std::string log = server.logText("Server-");
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(log, HasSubstr("Connect socket: " + c.address + ":" + std::to_string(server.port()) + " ["));
    if (c.address != "127.0.0.1") {
      EXPECT_THAT(log, HasSubstr("Proxy header: " + c.address + ":"));
    }
  }
  EXPECT_THAT(log, HasSubstr("Proxy header: 203.0.113.7:40001 via 127.0.0.1"));
}

TEST_F(ProxyProtocolTest, BansAndAdministratorTriesHitTheClientNotTheProxy) {
  // The administrator comes straight from 127.0.0.2: not a trusted peer.
  WireClient root(server.port(), "127.0.0.1", "127.0.0.2");
  ASSERT_EQ(codeOf(adminLogin(root)), "0");
  auto victim = proxied(server.port(), proxyV2Tcp4("203.0.113.7", 40001));
  join(*victim, "victim", "lobby");
  root.send(wrap("<adminBan sendTo=\"victim\" sid=\"9\"><data>go</data></adminBan>"));
  EXPECT_EQ(root.receiveBody(), "<response action=\"adminBan\" errorCode=\"0\" sid=\"9\"/>");
  EXPECT_TRUE(victim->closedByPeer());
  EXPECT_EQ(server.module().texts.get(&SharedTexts::blackList), "#203.0.113.7#");

  struct Case {
    const char* what;
    std::string header;
    bool admitted;
  } cases[] = {
      {"the banned address, v2", proxyV2Tcp4("203.0.113.7", 40002), false},
      {"the banned address, v1", proxyV1Tcp4("203.0.113.7", 40003), false},
      {"another client of the proxy", proxyV1Tcp4("203.0.113.8", 40004), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = proxied(server.port(), c.header);
    client->send(wrap("<socket-server-id/>"));
    EXPECT_EQ(client->receive(std::chrono::seconds(2)).has_value(), c.admitted);
  }

  // Three wrong passwords lock out one client's address, not the proxy's.
  auto guesser = proxied(server.port(), proxyV1Tcp4("203.0.113.20", 40005));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(codeOf(adminLogin(*guesser, "wrongpass")), "1001");
  EXPECT_EQ(codeOf(adminLogin(*guesser)), "1004");
  auto colleague = proxied(server.port(), proxyV1Tcp4("203.0.113.21", 40006));
  EXPECT_EQ(codeOf(adminLogin(*colleague)), "0");
}

TEST_F(ProxyProtocolTest, TrustedPeerWithoutAValidHeaderIsClosed) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string line;  // in the error log
  } cases[] = {
      {"an XML message", wrap("<socket-server-id/>") + std::string(1, '\0'), "(malformed: not a PROXY header)"},
      {"a WebSocket handshake", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "(malformed: not a PROXY header)"},
      {"a broken v1 line", "PROXY TCP4 203.0.113.300 192.0.2.1 1 2\r\n", "(malformed: version 1 address"},
      {"a v2 header of a command unknown", proxyV2(0x2F, kV2Tcp4, ""), "(malformed: version 2 command unknown)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = proxied(server.port(), c.bytes);
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_EQ(client->pending(), "");
    EXPECT_THAT(server.logText("Error-"), HasSubstr("Proxy header refused: 127.0.0.1 " + c.line));
  }
  // Nothing, or half a header: closed once the header's time is up (5 s),
  // not before.
  WireClient silent(server.port());
  auto half = proxied(server.port(), "PROXY TCP4 203.0.113.7 ");
  EXPECT_FALSE(silent.closedByPeer(std::chrono::seconds(3)));
  EXPECT_TRUE(silent.closedByPeer(std::chrono::seconds(10)));
  EXPECT_TRUE(half->closedByPeer(std::chrono::seconds(2)));
  std::string errors = server.logText("Error-");
  size_t first = errors.find("Proxy header refused: 127.0.0.1 (none within 5 s)");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(errors.find("Proxy header refused: 127.0.0.1 (none within 5 s)", first + 1), std::string::npos);
  // None of them was admitted.
  EXPECT_THAT(server.logText("Server-"), Not(HasSubstr("Connect socket: 127.0.0.1:")));
}

TEST(ProxyProtocolUntrustedTest, UntrustedPeerIsServedAsBefore) {
  TestServer server(proxyConfig({"10.0.0.5"}));
  WireClient plain(server.port());
  EXPECT_EQ(codeOf(plain.login("plain")), "0");
  WebSocketClient ws(server.port());
  ASSERT_TRUE(ws.open());
  EXPECT_EQ(codeOf(ws.login("socket")), "0");
  // From an untrusted peer a header is only bytes before the first message
  // (which the message parser passes over), never the client's address.
  auto forged = proxied(server.port(), proxyV1Tcp4("203.0.113.7", 40001));
  EXPECT_FALSE(forged->login("forged").empty());
  std::string log = server.logText("Server-");
  EXPECT_THAT(log, HasSubstr("Connect socket: 127.0.0.1:"));
  EXPECT_THAT(log, Not(HasSubstr("Connect socket: 203.0.113.7")));
  EXPECT_THAT(log, Not(HasSubstr("Proxy header")));
}

}  // namespace
}  // namespace parlo::test
