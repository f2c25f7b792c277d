// When a cluster node counts as cut off from its store: a short outage is
// ridden out, one of nodeTimeOut or more cuts the node off once, and the
// first look that finds the store again ends it.
#include <gtest/gtest.h>

#include "cluster/StoreOutage.h"

namespace parlo::test {
namespace {

using cluster::StoreOutage;
using Change = StoreOutage::Change;
using std::chrono::milliseconds;

TEST(StoreOutageTest, CutOffAfterTheLimitOnceAndBackAtTheFirstReachableLook) {
  struct Look {
    bool reachable;
    int atMs;
    Change change;
    bool cutOff;
  } looks[] = {
      {true, 0, Change::None, false},
      {false, 100, Change::None, false},   // out of reach from here
      {false, 1000, Change::None, false},  // 900 ms
      {true, 1050, Change::None, false},   // ridden out
      {false, 1100, Change::None, false},  // a new outage, counted afresh
      {false, 2099, Change::None, false},
      {false, 2100, Change::CutOff, true},  // the limit reached
      {false, 9000, Change::None, true},    // said once
      {true, 9100, Change::Back, false},
      {true, 9200, Change::None, false},
      {false, 9300, Change::None, false},
      {false, 10300, Change::CutOff, true},
  };
  StoreOutage outage(milliseconds(1000));
  const auto start = StoreOutage::Clock::now();
  for (const Look& look : looks) {
    SCOPED_TRACE(look.atMs);
    const auto now = start + milliseconds(look.atMs);
    EXPECT_EQ(outage.observe(look.reachable, now), look.change);
    EXPECT_EQ(outage.cutOff(), look.cutOff);
  }
}

}  // namespace
}  // namespace parlo::test
