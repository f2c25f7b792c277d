// The rate limit of the lines outsiders can cause: so many per window, the
// rest counted and reported with the next line let through.
#include <gtest/gtest.h>

#include <chrono>

#include "http/LineRateLimit.h"

namespace parlo::http {
namespace {

using std::chrono::seconds;

TEST(HttpLineRateLimitTest, SoManyPerWindowTheRestCountedForTheNextLine) {
  LineRateLimit limit(2, seconds(10));
  const LineRateLimit::Clock::time_point t0{seconds(1000)};
  struct Step {
    seconds at;
    bool allowed;
    size_t heldBack;  // when allowed
  } steps[] = {
      {seconds(0), true, 0},  {seconds(1), true, 0},   {seconds(2), false, 0}, {seconds(9), false, 0},
      {seconds(10), true, 2},  // a new window: the two held back are told
      {seconds(11), true, 0},  {seconds(12), false, 0}, {seconds(40), true, 1},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.at.count());
    size_t heldBack = 99;
    EXPECT_EQ(limit.allow(t0 + s.at, heldBack), s.allowed);
    if (s.allowed) {
      EXPECT_EQ(heldBack, s.heldBack);
    }
  }
}

}  // namespace
}  // namespace parlo::http
