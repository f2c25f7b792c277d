// The nodes' message format: every field survives the trip whatever bytes
// it holds, and a payload that is not a message is refused rather than
// half read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/ClusterBus.h"

namespace parlo::cluster {
namespace {

TEST(ClusterBusTest, EveryFieldSurvivesTheTrip) {
  const BusMessage messages[] = {
      {3, BusMessage::Kind::Room, 41, "demo", "lobby", "alice", "", "<received action=\"roomLogin\"/>"},
      // Separators, digits and NULs inside fields, and an empty frame.
      {-1, BusMessage::Kind::Ban, 0, "", "12:x\n", std::string("a\0b", 3), "root:1", ""},
      {0, BusMessage::Kind::User, 9007199254740993, "d\xc3\xa9mo", "bob", "", "", std::string(70000, 'x')},
  };
  for (const BusMessage& sent : messages) {
    auto got = BusMessage::decode(sent.encode());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->origin, sent.origin);
    EXPECT_EQ(got->kind, sent.kind);
    EXPECT_EQ(got->sequence, sent.sequence);
    EXPECT_EQ(got->domain, sent.domain);
    EXPECT_EQ(got->target, sent.target);
    EXPECT_EQ(got->skip, sent.skip);
    EXPECT_EQ(got->audience, sent.audience);
    EXPECT_EQ(got->frame, sent.frame);
    EXPECT_EQ(got->channel(), sent.channel());
  }
}

TEST(ClusterBusTest, APayloadThatIsNotAMessageIsRefused) {
  const std::string whole = BusMessage{1, BusMessage::Kind::Room, 2, "demo", "lobby", "", "", "x"}.encode();
  const std::string refused[] = {
      "",
      "garbage",
      whole.substr(0, 10),             // cut inside the fields
      "1:1z1:20:0:0:0:",               // an unknown kind
      "1:xr1:20:0:0:0:",               // an origin that is not a number
      "1:1r2:2a0:0:0:0:",              // nor a sequence
      "1:1r1:299:demo0:0:0:",          // a length past the end
  };
  for (const std::string& payload : refused) EXPECT_FALSE(BusMessage::decode(payload)) << payload;
  EXPECT_TRUE(BusMessage::decode(whole));
}

TEST(ClusterBusTest, ABatchIsReadBackInOrderAndItsBrokenPartsAreSkipped) {
  std::string batch;
  for (const char* target : {"one", "two", "three"})
    appendToBusBatch(batch, BusMessage{1, BusMessage::Kind::Room, 0, "demo", target, "", "", "*f"}.encode());
  appendToBusBatch(batch, "garbage");
  auto targets = [](std::string_view payload) {
    std::vector<std::string> seen;
    forEachBusMessage(payload, [&](const BusMessage& m) { seen.push_back(m.target + m.frame); });
    return seen;
  };
  EXPECT_EQ(targets(batch), (std::vector<std::string>{"one*f", "two*f", "three*f"}));
  // One message alone is its own payload; a batch cut short keeps what is whole.
  EXPECT_EQ(targets(BusMessage{1, BusMessage::Kind::User, 0, "demo", "bob", "", "", "x"}.encode()),
            std::vector<std::string>{"bobx"});
  EXPECT_EQ(targets(batch.substr(0, batch.find("3:two") + 8)), std::vector<std::string>{"one*f"});
  EXPECT_TRUE(targets("*").empty());
}

}  // namespace
}  // namespace parlo::cluster
