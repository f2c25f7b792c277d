// The status codes of the HTTP file server and the administration server: the
// wire text of each, and the status document that carries it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "http/ResultsStatus.h"
#include "http/StatusCodes.h"

namespace parlo::http {
namespace {

// The texts are written out by hand instead of being derived from the enum, so renumbering a code
// fails here before it reaches clients that compare the number.
TEST(HttpStatusCodesTest, EachCodeHasTheNumberClientsKnow) {
  const struct {
    StatusCode code;
    std::string_view text;
  } cases[] = {
      {StatusCode::Ok, "0"},
      {StatusCode::UnknownCommandOrFailure, "-1"},
      {StatusCode::BlackListed, "-3"},
      {StatusCode::NotOnWhiteList, "-4"},
      {StatusCode::NoRootFolder, "10"},
      {StatusCode::NoSuchFile, "11"},
      {StatusCode::ExtensionNotServed, "12"},
      {StatusCode::FileTooLarge, "13"},
      {StatusCode::FolderAuthFailed, "14"},
      {StatusCode::XtraNotConfigured, "20"},
      {StatusCode::XtraNotFound, "21"},
      {StatusCode::XtraNoFormat, "22"},
      {StatusCode::XtraNoSuchFunction, "23"},
      {StatusCode::AdminNoSuchAccount, "1001"},
      {StatusCode::AdminPasswordTooShort, "1002"},
      {StatusCode::AdminUserOrPasswordEmpty, "1003"},
      {StatusCode::AdminTooManyAttempts, "1004"},
      {StatusCode::AdminLoginRefused, "-27"},
      {StatusCode::AdminNotLoggedIn, "-270"},
      {StatusCode::AdminNoSession, "-271"},
      {StatusCode::AdminCrossSiteRefused, "-272"},
      {StatusCode::AdminMsgNoAudience, "1010"},
      {StatusCode::AdminMsgNoRecipient, "1011"},
      {StatusCode::AdminMsgNoData, "1012"},
  };
  // Collects the codes the rows cover; a row entered twice counts once and cannot hide a missing
  // one.
  std::set<StatusCode> listed;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(wireText(c.code), c.text);
    listed.insert(c.code);
  }
  // A code added to the list gets a row here too.
  EXPECT_EQ(listed.size(), allStatusCodes().size());
  // The comparison of sizes only tells that something differs; this loop names the code that has
  // no row.
  for (StatusCode code : allStatusCodes()) EXPECT_TRUE(listed.count(code)) << wireText(code);
}

TEST(HttpStatusCodesTest, AFailedAdministratorCheckKeepsItsSocketNumber) {
  // Both functions are called wireText, one for each enum, hence the qualified names. The two
  // texts are compared with each other, so a check that fails for too many attempts reads 1004
  // over HTTP and over the socket alike.
  for (ErrorCode code :
       {ErrorCode::AdminNoSuchAccount, ErrorCode::AdminPasswordTooShort, ErrorCode::AdminUserOrPasswordEmpty,
        ErrorCode::AdminTooManyAttempts})
    EXPECT_EQ(http::wireText(adminCheckStatus(code)), parlo::wireText(code));
}

TEST(HttpStatusCodesTest, TheStatusDocumentCarriesTheCode) {
  // Compares the whole document, so a change in the declaration, the quotes or the spacing fails
  // as well as a wrong code.
  EXPECT_EQ(resultsStatus(StatusCode::AdminNotLoggedIn),
            R"(<?xml version="1.0" encoding="utf-8"?><results><status errorCode="-270"/></results>)");
}

}  // namespace
}  // namespace parlo::http
