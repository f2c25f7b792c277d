// The client's explanations against the server's list of codes.
#include <gtest/gtest.h>

#include <string>

#include "cli/ErrorMeanings.h"

namespace parlo::cli {
namespace {

// Checks that the client has an explanation for every listed error code but Ok and for every
// disconnect reason, and that the wire text and the ErrorCode lead to the same one.
TEST(ErrorMeaningsTest, EveryCodeTheServerSendsIsExplained) {
  for (ErrorCode code : allErrorCodes()) {
    if (code == ErrorCode::Ok) continue;
    std::string_view text = wireText(code);
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(errorMeaning(text).empty());
    EXPECT_EQ(errorMeaning(text), errorMeaning(code));
  }
  for (DisconnectReason reason : allDisconnectReasons())
    EXPECT_FALSE(disconnectReason(wireText(reason)).empty()) << wireText(reason);
}

TEST(ErrorMeaningsTest, UnknownCodesHaveNoMeaning) {
  // The text must match exactly: "00" and "-1 " with its trailing blank find nothing.
  for (std::string_view text : {"0", "", "99", "00", "-1 "}) EXPECT_EQ(errorMeaning(text), "") << text;
  EXPECT_EQ(disconnectReason("9"), "");
}

}  // namespace
}  // namespace parlo::cli
