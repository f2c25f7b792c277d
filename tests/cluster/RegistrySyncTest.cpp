// A node applies the store's changes of rooms and variables in revision
// order, from the bus and from snapshots that come over another connection:
// whichever of the two brings a change first, the members hear of it once.
// The node here is a server of its own fed by hand, in the order that two
// connections to the store can deliver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/ClusterBus.h"
#include "cluster/FieldCodec.h"
#include "cluster/SharedRegistry.h"
#include "registry/RegistryLocks.h"
#include "socket/SocketParts.h"
#include "support/ProtocolSteps.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

class RegistrySyncTest : public ::testing::Test {
 protected:
  RegistrySyncTest() {
    join(bobby, "bobby", "lobby");
    server.onMain([&] {
      RegistryReadLock lock(server.module().registries);
      for (const TRoom& r : server.module().registries.rooms)
        if (r.domainName == "demo") configured.push_back(r);
    });
  }

  // The demo domain as the store holds it at `revision`: the configured
  // rooms and the rooms named.
  void load(int64_t revision, const std::vector<std::string>& more) {
    cluster::RegistrySnapshot snapshot{"demo", revision, configured, {}};
    for (const std::string& name : more) {
      TRoom room = configured.front();
      room.name = name;
      snapshot.rooms.push_back(room);
    }
    server.onMain([&] { sync().load(server.module().socketParts(), snapshot); });
  }

  // The bus's message of a change that deletes `room`, as the store's
  // script writes it.
  void deleted(int64_t revision, const std::string& room) {
    cluster::BusMessage message;
    message.kind = cluster::BusMessage::Kind::Registry;
    message.sequence = revision;
    message.domain = "demo";
    message.target = "delRoom";
    message.skip = "alice";
    for (const std::string& field : {std::string(1, 'r'), room, std::string(), std::string()})
      cluster::appendField(message.frame, field);
    server.onMain([&] { sync().change(server.module().socketParts(), message); });
  }

  socket::RegistrySync& sync() { return server.module().socketServer.registrySync; }
  static std::string deleteNotice(const std::string& room) {
    return "<received action=\"delRoom\" name=\"" + room + "\"/>";
  }

  TestServer server{makeConfig(standardDomains())};
  WireClient bobby{server.port()};
  std::vector<TRoom> configured;
};

TEST_F(RegistrySyncTest, AChangeASnapshotPutInForceFirstIsStillToldWhenTheBusBringsIt) {
  load(1, {"r1", "r2"});
  // The snapshot taken after revision 2 comes before the bus's revision 2.
  load(2, {"r2"});
  EXPECT_EQ(pending(bobby), "");
  deleted(2, "r1");
  EXPECT_EQ(pending(bobby), deleteNotice("r1"));
  // Once only: the bus does not bring a revision twice, but a second copy
  // tells nothing; the next revision is applied as usual.
  deleted(2, "r1");
  deleted(3, "r2");
  EXPECT_EQ(pending(bobby), deleteNotice("r2"));
}

TEST_F(RegistrySyncTest, AChangeWaitingBehindAGapIsToldWhenTheSnapshotFillsTheGap) {
  load(1, {"r1", "r2"});
  // Revision 2 was lost; 3 waits for it, and the node loads the domain.
  deleted(3, "r2");
  EXPECT_EQ(pending(bobby), "");
  load(3, {"r1"});
  EXPECT_EQ(pending(bobby), deleteNotice("r2"));
  // The lost one never comes; what follows is applied as usual.
  deleted(4, "r1");
  EXPECT_EQ(pending(bobby), deleteNotice("r1"));
}

}  // namespace
}  // namespace parlo::test
