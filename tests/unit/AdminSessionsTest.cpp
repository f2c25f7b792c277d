// Sessions of the administration server: identifiers, the address binding,
// the idle time-out and the cookie texts.
#include <gtest/gtest.h>

#include <set>

#include "admin/AdminSessions.h"

namespace parlo::admin {
namespace {

// Each hex digit carries 4 bits, so 32 digits make the 128 bits. The set then holds 100 entries
// only if no identifier came up twice.
TEST(AdminSessionsTest, IdentifiersAre128RandomBitsInHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = newSessionId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(AdminSessionsTest, ASessionIsFoundOnlyFromItsAddressAndWithinItsIdleTime) {
  AdminSessions sessions;
  auto first = sessions.use("", "127.0.0.1");
  ASSERT_TRUE(first && first->started);
  // The login hands out a new identifier, so it is stored back here; the uses below would
  // otherwise present the one it replaced.
  first->id = sessions.logIn(first->id, "root").value();

  auto again = sessions.use(first->id, "127.0.0.1");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->started);
  EXPECT_EQ(again->text, "zt135");
  EXPECT_EQ(again->account, "root");

  auto elsewhere = sessions.use(first->id, "127.0.0.2");
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(elsewhere->started);
  EXPECT_NE(elsewhere->id, first->id);
  EXPECT_EQ(elsewhere->text, "");

  auto unknown = sessions.use("0123", "127.0.0.1");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->started);

  // Just under 20 idle seconds keep the session; more end it.
  sessions.advanceClock(std::chrono::milliseconds(19900));
  EXPECT_FALSE(sessions.use(first->id, "127.0.0.1")->started);
  // This step alone is longer than the 20 seconds, so the session ends even though the use just
  // above found it alive.
  sessions.advanceClock(std::chrono::milliseconds(20001));
  auto expired = sessions.use(first->id, "127.0.0.1");
  EXPECT_TRUE(expired->started);
  EXPECT_EQ(expired->text, "");
}

// An identifier somebody knew before the login must be worth nothing after it. The count of 1
// shows that the login moves the session to the new identifier instead of adding a second one.
TEST(AdminSessionsTest, ALoginRenewsTheIdentifierAndALogOutEndsTheSession) {
  AdminSessions sessions;
  auto planted = sessions.use("", "127.0.0.1");
  std::optional<std::string> renewed = sessions.logIn(planted->id, "root");
  ASSERT_TRUE(renewed);
  EXPECT_NE(*renewed, planted->id);
  EXPECT_EQ(sessions.count(), 1u);
  // The identifier known before the login starts a fresh session now.
  auto withOld = sessions.use(planted->id, "127.0.0.1");
  EXPECT_TRUE(withOld->started);
  EXPECT_EQ(withOld->text, "");
  auto withNew = sessions.use(*renewed, "127.0.0.1");
  EXPECT_FALSE(withNew->started);
  EXPECT_EQ(withNew->text, "zt135");
  EXPECT_EQ(withNew->account, "root");
  // An ended session cannot be logged in to.
  EXPECT_FALSE(sessions.logIn("0123", "root"));

  sessions.end(*renewed);
  auto afterLogOut = sessions.use(*renewed, "127.0.0.1");
  EXPECT_TRUE(afterLogOut->started);
  EXPECT_EQ(afterLogOut->text, "");
}

// At the sweep the old session has been idle for 15 + 10 = 25 seconds and the young one for 10, so
// only the old one is past the limit of 20.
TEST(AdminSessionsTest, SweepRemovesOnlyEndedSessions) {
  AdminSessions sessions;
  auto old = sessions.use("", "127.0.0.1");
  sessions.advanceClock(std::chrono::seconds(15));
  auto young = sessions.use("", "127.0.0.1");
  sessions.advanceClock(std::chrono::seconds(10));
  sessions.sweep();
  EXPECT_EQ(sessions.count(), 1u);
  EXPECT_FALSE(sessions.use(young->id, "127.0.0.1")->started);
}

TEST(AdminSessionsTest, CookieTexts) {
  EXPECT_EQ(AdminSessions::cookieHeader("ab12"), "IDHTTPSESSIONID=ab12; Path=/; HttpOnly; SameSite=Strict");
  // A browser replaces a cookie only when name and path match, so this text repeats both;
  // Max-Age=0 then makes it drop the cookie.
  EXPECT_EQ(AdminSessions::endedCookieHeader(), "IDHTTPSESSIONID=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  struct Case {
    std::string header, id;
  };
  // The name must match as a whole, wherever the cookie stands in the header. No match gives an
  // empty identifier, with which use() starts a new session.
  for (const Case& c : std::vector<Case>{{"IDHTTPSESSIONID=ab12", "ab12"},
                                         {"theme=dark; IDHTTPSESSIONID=ab12; x=1", "ab12"},
                                         {"XIDHTTPSESSIONID=ab12", ""},
                                         {"theme=dark", ""},
                                         {"", ""}})
    EXPECT_EQ(AdminSessions::cookieId(c.header), c.id) << c.header;
}

}  // namespace
}  // namespace parlo::admin
