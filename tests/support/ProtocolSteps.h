#pragma once
// Small protocol steps for end-to-end tests of the room and variable actions.
//
// `pending` tells exactly what a client has received up to now: it sends an
// echo and collects every frame that arrives before the echo's answer. A
// notice caused by an action that has already been answered is queued for its
// recipient before that answer goes out, so it is always ahead of the echo.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/WireClient.h"

namespace parlo::test {

inline const std::string kSyncAnswer = "<response action=\"echo\" errorCode=\"0\" sid=\"sync\"><data/></response>";

// The bodies received before this point, joined by "\n" ("" when none).
inline std::string pending(WireClient& c) {
  c.send(wrap("<echo sid=\"sync\"><data/></echo>"));
  std::string seen;
  for (;;) {
    std::string body = c.receiveBody();
    if (body == kSyncAnswer) return seen;
    if (body.empty()) {
      ADD_FAILURE() << "no echo answer; received so far: " << seen;
      return seen;
    }
    if (!seen.empty()) seen += "\n";
    seen += body;
  }
}

// Sends the request (wrapped in the envelope) and returns the answer to
// `action`, passing over notices that come before it.
inline std::string ask(WireClient& c, const std::string& request, const std::string& action) {
  c.send(wrap(request));
  return c.receiveUntil("<response action=\"" + action + "\"");
}

// The errorCode attribute of a body, or "" when it has none.
inline std::string codeOf(const std::string& body) {
  const std::string key = "errorCode=\"";
  size_t at = body.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return body.substr(at, body.find('"', at) - at);
}

// Logs in (and enters `room` when not empty), expecting success, and reads
// everything the client has received so far.
inline void join(WireClient& c, const std::string& nick, const std::string& room, const std::string& domain = "demo",
                 const std::string& password = "demo", const std::string& roomPassword = "") {
  EXPECT_EQ(codeOf(c.login(nick, domain, password)), "0") << nick;
  if (!room.empty()) {
    EXPECT_EQ(codeOf(c.roomLogin(room, roomPassword)), "0") << nick << " into " << room;
  }
  pending(c);
}

// Waits until the server has finished with a closed connection whose client
// was logged in as `nick`: its name is free again once the leave handling is
// done. Returns a new connection logged in under that name, or nullptr.
inline std::unique_ptr<WireClient> loginOnceFree(uint16_t port, const std::string& nick,
                                                 const std::string& domain = "demo",
                                                 const std::string& password = "demo") {
  for (int attempt = 0; attempt < 500; ++attempt) {
    auto c = std::make_unique<WireClient>(port);
    std::string answer = c->login(nick, domain, password);
    if (codeOf(answer) == "0") return c;
    if (codeOf(answer) != "12") {
      ADD_FAILURE() << "login as " << nick << ": " << answer;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << nick << " never left";
  return nullptr;
}

}  // namespace parlo::test
