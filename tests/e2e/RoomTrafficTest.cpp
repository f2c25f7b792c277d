// Many members talking in one room at once: every notice reaches every
// member exactly once, in each sender's order, with no damaged frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "support/TestServer.h"
#include "support/WireClient.h"

namespace parlo::test {
namespace {

// Fifty clients each run in a thread of their own, which first sends all its messages and then
// reads until every expected notice and answer has come. The threads only count failures, and the
// main thread checks the total once they are done.
TEST(RoomTrafficTest, FiftyMembersExchangeRoomMessages) {
  // A sender gets its own messages back too, so each client waits for 50 * 20 = 1000 notices
  // besides its 20 answers.
  constexpr int kMembers = 50, kEach = 20;
  TestServer server(makeConfig(standardDomains(), "", "isLogging=\"false\" isLoggingError=\"true\" isLoggingMsg=\"false\""));
  std::vector<std::unique_ptr<WireClient>> members;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(std::make_unique<WireClient>(server.port()));
    ASSERT_THAT(members.back()->login("member" + std::to_string(i)), ::testing::HasSubstr("errorCode=\"0\""));
    members.back()->roomLogin("lobby");
  }
  // Everybody has seen everybody arrive (the last one's entry notice).
  for (int i = 0; i + 1 < kMembers; ++i) members[i]->receiveUntil("sentFrom=\"member" + std::to_string(kMembers - 1) + "\"");

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kMembers; ++i) {
    threads.emplace_back([&, i] {
      WireClient& c = *members[i];
      for (int k = 0; k < kEach; ++k)
        c.send(wrap("<roomMsg sid=\"" + std::to_string(k) + "\"><data s=\"" + std::to_string(i) + "\" k=\"" +
                    std::to_string(k) + "\">text</data></roomMsg>"));
      // A sender not seen before starts at 0, the first k sent. After a gap the count goes on from
      // what came: 0, 1, 3, 4 is one failure, at 3.
      std::map<int, int> nextFrom;  // sender -> next sequence expected
      int notices = 0, answers = 0;
      static const std::regex notice(
          "<received action=\"roomMsg\" sentFrom=\"member([0-9]+)\"><data s=\"([0-9]+)\" k=\"([0-9]+)\">text</data></received>");
      static const std::regex answer("<response action=\"roomMsg\" errorCode=\"0\" sid=\"([0-9]+)\"/>");
      while (notices < kMembers * kEach || answers < kEach) {
        std::string body = c.receiveBody(std::chrono::seconds(20));
        std::smatch m;
        // The number in sentFrom must match the one in the payload. A notice credited to the wrong
        // member falls through to the last branch.
        if (std::regex_match(body, m, notice) && m[1] == m[2]) {
          int sender = std::stoi(m[1]), seq = std::stoi(m[3]);
          if (nextFrom[sender] != seq) ++failures;
          nextFrom[sender] = seq + 1;
          ++notices;
        } else if (std::regex_match(body, m, answer)) {
          // The sid is the message's k, so the number of answers so far is also the sid due next.
          if (std::stoi(m[1]) != answers) ++failures;
          ++answers;
        } else {
          ++failures;  // damaged, unexpected or missing
          return;
        }
      }
      if (!c.silentFor(std::chrono::milliseconds(100))) ++failures;  // nothing twice
    });
  }
  // The threads use members and failures by reference, so all must end before the total is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace parlo::test
