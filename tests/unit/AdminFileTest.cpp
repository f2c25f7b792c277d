// admin.config, the administrator account check, and the record of login
// attempts per address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/AdminFile.h"
#include "accounts/LoginAttempts.h"
#include "support/TestServer.h"

namespace parlo::accounts {
namespace {

using test::TempFolder;

// Writes the content as admin.config in a folder of its own and loads it from there, so two loads
// share nothing. The folder object ends with the call, so tests can look only at the returned
// AdminFile.
AdminFile load(const std::string& content) {
  TempFolder home;
  home.write("admin.config", content);
  return loadAdminFile((home.path() / "admin.config").string());
}

// The root element's name is not checked. Only the first <admins> section counts: "second" sits in
// another one and is missing from the two accounts expected below. The <note> between the accounts
// is passed over although it carries a user and a password.
TEST(AdminFileTest, ReadsAccountsWhiteListAndEndpointsInFileOrder) {
  AdminFile f = load(R"(<?xml version="1.0"?>
<anyName>
  <admins>
    <admin name="Root" user="root" password="secret12"/>
    <note user="skipped" password="skipped1"/>
    <admin user="guest"/>
  </admins>
  <admins><admin user="second" password="section1"/></admins>
  <white-list><ip>10.0.0.1</ip><ip> 10.0.0.2 </ip></white-list>
  <connections>
    <connection ip="127.0.0.1" port="9340"/>
    <connection ip="0.0.0.0"/>
  </connections>
</anyName>)");
  ASSERT_EQ(f.adminAccounts.size(), 2u);
  EXPECT_EQ(f.adminAccounts[0].name, "Root");
  EXPECT_EQ(f.adminAccounts[0].user, "root");
  EXPECT_EQ(f.adminAccounts[0].password, "secret12");
  // An <admin> without a password attribute is still listed, with an empty password. The account
  // check refuses an empty password before any lookup, so such an entry admits nobody.
  EXPECT_EQ(f.adminAccounts[1].user, "guest");
  EXPECT_EQ(f.adminAccounts[1].password, "");
  EXPECT_EQ(f.adminWhiteList, "#10.0.0.1# 10.0.0.2 #");
  ASSERT_EQ(f.adminEndpoints.size(), 2u);
  EXPECT_EQ(f.adminEndpoints[0].ip, "127.0.0.1");
  EXPECT_EQ(f.adminEndpoints[0].port, 9340);
  EXPECT_EQ(f.adminEndpoints[1].ip, "0.0.0.0");
  // A port left out reads as 0 and the load goes on, unlike a port that is present but no integer,
  // which ends it.
  EXPECT_EQ(f.adminEndpoints[1].port, 0);
  EXPECT_TRUE(f.adminFileLoaded);
}

TEST(AdminFileTest, ReadsTheAllowedOriginsTrimmedAndSkipsEmptyOnes) {
  AdminFile f = load(R"(<adminConfig>
  <admins><admin user="root" password="secret12"/></admins>
  <allowed-origins>
    <origin>https://admin.example.org</origin>
    <origin>
      http://10.0.0.5:9340
    </origin>
    <origin>  </origin>
  </allowed-origins>
  <connections><connection ip="127.0.0.1" port="0"/></connections>
</adminConfig>)");
  // Trimming covers line breaks as well as spaces: the second origin stands on its own line
  // between its tags. The third holds only spaces and is dropped, which leaves two of three.
  EXPECT_EQ(f.allowedOrigins, (std::vector<std::string>{"https://admin.example.org", "http://10.0.0.5:9340"}));
  EXPECT_TRUE(f.notes.notes.empty()) << "the check must know the setting";
  // A file without the section gives an empty list.
  EXPECT_TRUE(load("<adminConfig/>").allowedOrigins.empty());
}

TEST(AdminFileTest, PortThatIsNoIntegerEndsTheLoadKeepingWhatWasRead) {
  AdminFile f = load(R"(<a><admins><admin user="root" password="secret12"/></admins>
    <white-list><ip>10.0.0.1</ip></white-list>
    <connections><connection ip="1.1.1.1" port="1"/><connection ip="2.2.2.2" port="x"/><connection port="3"/></connections></a>)");
  EXPECT_FALSE(f.adminFileLoaded);
  ASSERT_EQ(f.adminAccounts.size(), 1u);
  EXPECT_EQ(f.adminWhiteList, "#10.0.0.1#");
  ASSERT_EQ(f.adminEndpoints.size(), 1u);
  EXPECT_EQ(f.adminEndpoints[0].ip, "1.1.1.1");
}

TEST(AdminFileTest, MissingOrMalformedFileGivesNoAccount) {
  TempFolder home;
  AdminFile missing = loadAdminFile((home.path() / "admin.config").string());
  // The closing </a> is absent. The account before that point is whole, yet it is not kept: a file
  // that is not well-formed yields nothing, while a bad port keeps what came before it.
  AdminFile malformed = load("<a><admins><admin user=\"root\" password=\"secret12\"/></admins>");
  for (const AdminFile* f : {&missing, &malformed}) {
    EXPECT_FALSE(f->adminFileLoaded);
    EXPECT_TRUE(f->adminAccounts.empty());
    // An empty white list is a single "#", not an empty string.
    EXPECT_EQ(f->adminWhiteList, "#");
    EXPECT_TRUE(f->adminEndpoints.empty());
    // The password has 8 characters, so it passes the length check and the answer comes from the
    // lookup in an empty account list.
    EXPECT_EQ(adminAccountCode(*f, "root", "secret12"), ErrorCode::AdminNoSuchAccount);
  }
}

// What the load found wrong, with the place, and the server line of a file
// that was not read.
TEST(AdminFileTest, NotesNameEachFaultWithItsPlace) {
  // Places are line:column, both counted from 1. An attribute's fault points at its name:
  // <connections> fills columns 1 to 13 and "<connection " columns 14 to 25, so port is at 2:26.
  // An unknown element's fault points at its "<".
  struct Case {
    const char* what;
    std::string content;  // empty: no file
    std::vector<std::string> notes;  // after "{file}"
    std::string summary;             // after "{file} "
  } cases[] = {
      {"missing", "", {": warning: does not exist: no administrator can log in and the administration server is off"},
       "does not exist: no administrator can log in and the administration server is off"},
      {"malformed", "<a>\n<admins><admin user=\"root\" password=secret12/></admins></a>",
       {":2:37: error: not well-formed: Error parsing element attribute"},
       "was not read to its end (the error log says why): the administration server is off, 0 administrator account(s) read"},
      {"port that is no integer",
       "<a><admins><admin user=\"root\" password=\"secret12\"/></admins>\n<connections><connection port=\"96x0\"/></connections></a>",
       {":2:26: error: '96x0' is not a valid integer value (attribute port)"},
       "was not read to its end (the error log says why): the administration server is off, 1 administrator account(s) read"},
      {"unknown names", "<a><admins><admin user=\"root\" pasword=\"secret12\"/></admins><metric token=\"t\"/></a>",
       {":1:31: warning: unknown attribute pasword of <admin> is ignored (did you mean password?)",
        ":1:60: warning: unknown element <metric> in <a> is ignored (did you mean <metrics>?)"},
       ""},
      {"no account", "<a><admins/></a>",
       {":1:1: warning: no <admin> account in <admins>: every administrator login is refused (1001)"}, ""},
      {"all well", "<a><admins><admin user=\"root\" password=\"secret12\"/></admins></a>", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder home;
    const std::string path = (home.path() / "admin.config").string();
    // Without this write the folder has no admin.config, which makes the missing-file case.
    if (!c.content.empty()) home.write("admin.config", c.content);
    AdminFile f = loadAdminFile(path);
    std::vector<std::string> lines;
    for (const config::ConfigNote& n : f.notes.notes) lines.push_back(f.notes.line(n));
    std::vector<std::string> expected;
    for (const std::string& n : c.notes) expected.push_back(path + n);
    // The whole list is compared, so a surplus note or another order fails too.
    EXPECT_EQ(lines, expected);
    // The summary stays empty for a file read to its end, even one with warnings, as the "unknown
    // names" and "no account" cases show.
    EXPECT_EQ(adminFileSummary(f), c.summary.empty() ? "" : path + " " + c.summary);
  }
}

// Three checks run in order: an empty user or password, a password under 7 characters, then the
// lookup. The order shows in nobody / 12345, which is refused for its length and not for the
// unknown user. "cdefghi" has exactly 7 characters and passes. The lookup minds letter case in
// both user and password.
TEST(AdminFileTest, AccountCheckCodesInTheirOrder) {
  AdminFile f = load(R"(<a><admins>
    <admin user="root" password="secret12"/>
    <admin user="short" password="six666"/>
    <admin user="guest" password="guest-pw#1"/>
    <admin user="a-b" password="cdefghi"/>
  </admins></a>)");
  struct Case {
    std::string user, password;
    ErrorCode code;
  } cases[] = {
      {"root", "secret12", ErrorCode::Ok},
      {"guest", "guest-pw#1", ErrorCode::Ok},
      {"a-b", "cdefghi", ErrorCode::Ok},
      {"", "secret12", ErrorCode::AdminUserOrPasswordEmpty},
      {"root", "", ErrorCode::AdminUserOrPasswordEmpty},
      {"", "", ErrorCode::AdminUserOrPasswordEmpty},
      {"short", "six666", ErrorCode::AdminPasswordTooShort},  // listed, but shorter than 7
      {"nobody", "12345", ErrorCode::AdminPasswordTooShort},
      {"root", "Secret12", ErrorCode::AdminNoSuchAccount},
      {"ROOT", "secret12", ErrorCode::AdminNoSuchAccount},
      {"root", "secret1", ErrorCode::AdminNoSuchAccount},
      {"nobody", "1234567", ErrorCode::AdminNoSuchAccount},
      // Pairs whose "#user-password#" occurs in the file's accounts joined
      // as "#root-secret12#short-six666#guest-guest-pw#1#a-b-cdefghi#":
      // each spans two entries or splits one at another hyphen.
      {"root", "secret12#short-six666", ErrorCode::AdminNoSuchAccount},
      {"short", "six666#guest-guest-pw#1", ErrorCode::AdminNoSuchAccount},
      {"guest", "guest-pw#1#a-b-cdefghi", ErrorCode::AdminNoSuchAccount},
      {"a", "b-cdefghi", ErrorCode::AdminNoSuchAccount},
      {"guest-guest", "pw#1#a-b-cdefghi", ErrorCode::AdminNoSuchAccount},
  };
  // The trace prints the pair, since several cases expect the same code.
  for (auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    EXPECT_EQ(adminAccountCode(f, c.user, c.password), c.code);
  }
}

TEST(LoginAttemptsTest, CountsPerAddressUntilForgottenOrCleared) {
  LoginAttempts a;
  // The returned count includes the try being recorded, so the first one gives 1.
  EXPECT_EQ(a.record("1.2.3.4"), 1);
  EXPECT_EQ(a.record("1.2.3.4"), 2);
  EXPECT_EQ(a.record("11.2.3.4"), 1);  // a different address, not a part of one
  EXPECT_EQ(a.record("1.2.3.44"), 1);
  a.forget("1.2.3.4");
  EXPECT_EQ(a.record("1.2.3.4"), 1);
  EXPECT_EQ(a.record("11.2.3.4"), 2);
  a.clear();
  EXPECT_EQ(a.record("11.2.3.4"), 1);
}

// Two nodes sharing the record through a bus that delivers every step to
// both, in one order. A node's own try taken before another node's earlier
// success reaches it must not be lost to that success on one node only.
TEST(LoginAttemptsTest, NodesAgreeOnTheBusOrderAndCountTheirOwnTriesAtOnce) {
  // One message on the bus: the node that sent it, the address, and whether it forgets the address
  // (true) or records a try (false).
  struct Step {
    int node;
    std::string peerIp;
    bool forgotten;
  };
  std::vector<Step> bus;
  LoginAttempts nodes[2];
  // The callback takes i by value because it runs long after the loop variable is gone, and the
  // bus by reference so that both nodes append to one list.
  for (int i = 0; i < 2; ++i)
    nodes[i].setShare([&bus, i](const std::string& ip, bool forgotten) { bus.push_back({i, ip, forgotten}); });
  // Hands the steps from index `from` on to both nodes, the sender included; the last argument
  // tells a node that the step is its own. Nothing is taken off the bus, so a caller passes the
  // index of the first step not delivered yet.
  auto deliver = [&](size_t from) {
    for (size_t s = from; s < bus.size(); ++s)
      for (int i = 0; i < 2; ++i) nodes[i].heard(bus[s].peerIp, bus[s].forgotten, bus[s].node == i);
  };
  const std::string ip = "1.2.3.4";
  nodes[0].record(ip);
  deliver(0);
  nodes[0].forget(ip);               // on the bus before...
  EXPECT_EQ(nodes[1].record(ip), 2);  // ...this try, which node 1 counts at once on what it has heard
  EXPECT_EQ(nodes[0].attemptsFrom(ip), 0);
  deliver(1);
  // Both nodes hear the forget first, which drops the earlier try, and then node 1's try. Node 1's
  // own try, counted before the forget arrived, survives it, so both end at 1 and not at 0 or 2.
  for (LoginAttempts& node : nodes) EXPECT_EQ(node.attemptsFrom(ip), 1);
  EXPECT_EQ(nodes[0].record(ip), 2);
  // Node 0's second try is on the bus but not delivered, so node 1 still has 1.
  EXPECT_EQ(nodes[1].attemptsFrom(ip), 1);
  // A cut bus: the own try never comes back and counts as heard.
  nodes[0].settle();
  // Drops the undelivered step, so node 1 never hears of that try.
  bus.clear();
  EXPECT_EQ(nodes[0].attemptsFrom(ip), 2);
  EXPECT_EQ(nodes[0].record(ip), 3);
  deliver(0);
  EXPECT_EQ(nodes[0].attemptsFrom(ip), 3);
  // Node 1 had 1 and hears only the latest try, giving 2. Node 0 stays one ahead by the try lost
  // with the cut, and hearing its own latest try back does not count it twice.
  EXPECT_EQ(nodes[1].attemptsFrom(ip), 2);
}

}  // namespace
}  // namespace parlo::accounts
