// Typed lines into protocol messages: defaults, escaping, sids, and what is
// shown instead of sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandTranslator.h"

namespace parlo::cli {
namespace {

using Kind = CliCommand::Kind;

// Checks how CommandTranslator turns one typed line into a CliCommand, which has a kind, a message
// to send and a text to show. The tables compare whole strings, so a changed attribute order,
// escape or usage text fails here. The translator numbers its messages across calls, which is why
// the table tests make a new one for each row and the sid test feeds a single one several lines.
// An administrator's login takes two calls: translate answers with a request for the password,
// then adminLogin builds the message.
struct Sent {
  std::string line;
  std::string message;
};

TEST(CliCommandsTest, LinesBecomeMessages) {
  // Blanks count differently by command. /login splits at runs of blanks and drops trailing ones,
  // while /say keeps everything after the first blank, so "hello  world " stays whole. A slash
  // makes a command only as the very first character: "  /not a command" is chat, and "//etc/motd"
  // is chat that loses one slash. /xml sends its text unchanged, even when it is not XML. /xtra
  // puts an element in as it stands but escapes "a & b". Missing optional words become defaults,
  // such as domain "demo" for /login or time "0" for /arestart.
  const std::vector<Sent> table = {
      {"/login alice", "<protocol><login nickName=\"alice\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/></protocol>"},
      {"/login alice other", "<protocol><login nickName=\"alice\" domainName=\"other\" domainPassword=\"demo\" sid=\"1\"/></protocol>"},
      {"/login  alice   other  pw ", "<protocol><login nickName=\"alice\" domainName=\"other\" domainPassword=\"pw\" sid=\"1\"/></protocol>"},
      {"/login a&b d<x>y p\"q", "<protocol><login nickName=\"a&amp;b\" domainName=\"d&lt;x&gt;y\" domainPassword=\"p&quot;q\" sid=\"1\"/></protocol>"},
      {"/join lobby", "<protocol><roomLogin room=\"lobby\" password=\"\" sid=\"1\"/></protocol>"},
      {"/join back\"stage se&cret", "<protocol><roomLogin room=\"back&quot;stage\" password=\"se&amp;cret\" sid=\"1\"/></protocol>"},
      {"/say hello  world ", "<protocol><roomMsg sid=\"1\"><data>hello  world </data></roomMsg></protocol>"},
      {"/say <b>bold</b> & \"quoted\" 'single'", "<protocol><roomMsg sid=\"1\"><data>&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; 'single'</data></roomMsg></protocol>"},
      {"just talking & <more>", "<protocol><roomMsg sid=\"1\"><data>just talking &amp; &lt;more&gt;</data></roomMsg></protocol>"},
      {"  /not a command", "<protocol><roomMsg sid=\"1\"><data>  /not a command</data></roomMsg></protocol>"},
      {"//etc/motd", "<protocol><roomMsg sid=\"1\"><data>/etc/motd</data></roomMsg></protocol>"},
      {"/msg bobby see you <3", "<protocol><userMsg sendTo=\"bobby\" type=\"chat\" sid=\"1\"><data>see you &lt;3</data></userMsg></protocol>"},
      {"/msg b&b hi", "<protocol><userMsg sendTo=\"b&amp;b\" type=\"chat\" sid=\"1\"><data>hi</data></userMsg></protocol>"},
      {"/users", "<protocol><userList sid=\"1\"/></protocol>"},
      {"/rooms", "<protocol><roomList sid=\"1\"/></protocol>"},
      {"/room", "<protocol><myRoom sid=\"1\"/></protocol>"},
      {"/info", "<protocol><serverInfo sid=\"1\"/></protocol>"},
      {"/USERS", "<protocol><userList sid=\"1\"/></protocol>"},
      {"/echo", "<protocol><echo sid=\"1\"><data></data></echo></protocol>"},
      {"/echo 1 > 0 & \"x\"", "<protocol><echo sid=\"1\"><data>1 &gt; 0 &amp; &quot;x&quot;</data></echo></protocol>"},
      {"/xml <protocol><echo><data/></echo></protocol>", "<protocol><echo><data/></echo></protocol>"},
      {"/xml not even <xml", "not even <xml"},
      {"/xtra calc add <args a=\"1\" b=\"2\"/>", "<protocol><xtra sid=\"1\"><data name=\"calc\" function=\"add\"><args a=\"1\" b=\"2\"/></data></xtra></protocol>"},
      {"/xtra calc echo a & b", "<protocol><xtra sid=\"1\"><data name=\"calc\" function=\"echo\">a &amp; b</data></xtra></protocol>"},
      {"/xtra calc initCount", "<protocol><xtra sid=\"1\"><data name=\"calc\" function=\"initCount\"></data></xtra></protocol>"},
      {"/ainfo", "<protocol><adminInfo sid=\"1\"/></protocol>"},
      {"/adomains", "<protocol><adminDomainList sid=\"1\"/></protocol>"},
      {"/arooms demo", "<protocol><adminRoomList domain=\"demo\" sid=\"1\"/></protocol>"},
      {"/avars demo lobby", "<protocol><adminVariableList domain=\"demo\" room=\"lobby\" sid=\"1\"/></protocol>"},
      {"/ausers", "<protocol><adminUserList domain=\"\" room=\"\" sid=\"1\"/></protocol>"},
      {"/ausers demo lobby", "<protocol><adminUserList domain=\"demo\" room=\"lobby\" sid=\"1\"/></protocol>"},
      {"/amsg all hi <all>", "<protocol><adminMsg who=\"all\" sendTo=\"\" sid=\"1\"><data>hi &lt;all&gt;</data></adminMsg></protocol>"},
      {"/amsg room lobby closing soon", "<protocol><adminMsg who=\"room\" sendTo=\"lobby\" sid=\"1\"><data>closing soon</data></adminMsg></protocol>"},
      {"/aban troll spamming", "<protocol><adminBan sendTo=\"troll\" sid=\"1\"><data>spamming</data></adminBan></protocol>"},
      {"/aban troll", "<protocol><adminBan sendTo=\"troll\" sid=\"1\"><data></data></adminBan></protocol>"},
      {"/arestart", "<protocol><adminRestart time=\"0\" sid=\"1\"/></protocol>"},
      {"/arestart 30", "<protocol><adminRestart time=\"30\" sid=\"1\"/></protocol>"},
  };
  for (const auto& [line, message] : table) {
    SCOPED_TRACE(line);
    // A new translator for each row: the rows with a sid expect "1", which a shared one would give
    // only to the first of them.
    CommandTranslator translator;
    CliCommand command = translator.translate(line);
    EXPECT_EQ(command.kind, Kind::send);
    EXPECT_EQ(command.message, message);
  }
}

TEST(CliCommandsTest, AdminAsksForThePasswordThenLogsIn) {
  CommandTranslator translator;
  CliCommand ask = translator.translate("/admin boss");
  // The nick comes back in text, and the caller has to hand it to adminLogin together with the
  // password.
  EXPECT_EQ(ask.kind, Kind::askPassword);
  EXPECT_EQ(ask.text, "boss");
  // Asking for the password used up no sid, so the login itself is still number 1. The password is
  // escaped like any attribute value.
  EXPECT_EQ(translator.adminLogin("boss", "p&ss\"word").message,
            "<protocol><adminLogin user=\"boss\" password=\"p&amp;ss&quot;word\" sid=\"1\"/></protocol>");
  // A missing name and a word too many both end in a shown text, so no password is asked for.
  for (const char* bad : {"/admin", "/admin boss extra"}) EXPECT_EQ(translator.translate(bad).kind, Kind::show) << bad;
}

TEST(CliCommandsTest, QuitSendsTheDisconnectAction) {
  CommandTranslator translator;
  CliCommand command = translator.translate("/quit");
  // Quit is a kind of its own, yet it carries a message: the caller has something to send before
  // it ends.
  EXPECT_EQ(command.kind, Kind::quit);
  EXPECT_EQ(command.message, "<protocol><disconnect sid=\"1\"/></protocol>");
}

TEST(CliCommandsTest, SidsCountOnlyTheMessagesThatGetOne) {
  // One translator for all the lines, because the count it carries from line to line is what is
  // tested.
  CommandTranslator translator;
  // The second string is the sid expected, or empty for none. "/login alice" takes 1; the help,
  // the raw XML and the /login without a nick take nothing, so "hello" gets 2; the blank line
  // takes nothing either, so /users gets 3 and /quit 4.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"/login alice", "sid=\"1\""}, {"/help", ""},          {"/xml <protocol><userList/></protocol>", ""},
      {"/login", ""},                {"hello", "sid=\"2\""}, {"", ""},
      {"/users", "sid=\"3\""},       {"/quit", "sid=\"4\""},
  };
  for (const auto& [line, sid] : lines) {
    SCOPED_TRACE(line);
    CliCommand command = translator.translate(line);
    // An empty expectation means that no sid may appear anywhere in the message. The raw XML line
    // fits this too, since it was typed without one and is not given one.
    if (sid.empty())
      EXPECT_EQ(command.message.find("sid="), std::string::npos);
    else
      EXPECT_NE(command.message.find(sid), std::string::npos) << command.message;
  }
}

TEST(CliCommandsTest, HelpUsageAndUnknownCommandsAreShownNotSent) {
  const std::string& help = CommandTranslator::helpText();
  // Command names match in any letter case, but the unknown-command text repeats the name as typed
  // and without its arguments: "/Nope now" gives "/Nope". Too many words are refused like too few,
  // so a password with a blank in it cannot be typed after /login or /join. "/say   " counts as
  // having no text.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"/help", help},
      {"/HELP", help},
      {"/nope", "unknown command /nope\n" + help},
      {"/Nope now", "unknown command /nope\n" + help},
      {"/", "unknown command /\n" + help},
      {"/login", "usage: /login NICK [DOMAIN] [PASSWORD]"},
      {"/login a b c d", "usage: /login NICK [DOMAIN] [PASSWORD]"},
      {"/join", "usage: /join ROOM [PASSWORD]"},
      {"/join a b c", "usage: /join ROOM [PASSWORD]"},
      {"/say", "usage: /say TEXT"},
      {"/say   ", "usage: /say TEXT"},
      {"/msg", "usage: /msg NICK TEXT"},
      {"/msg bobby", "usage: /msg NICK TEXT"},
      {"/xml", "usage: /xml RAW"},
  };
  for (const auto& [line, text] : table) {
    SCOPED_TRACE(line);
    CommandTranslator translator;
    CliCommand command = translator.translate(line);
    EXPECT_EQ(command.kind, Kind::show);
    EXPECT_EQ(command.text, text);
    // The message must be empty as well, so that a line which is only shown leaves nothing to
    // send.
    EXPECT_EQ(command.message, "");
  }
  // Every command the client knows is in the help.
  for (const char* name : {"/login", "/join", "/say", "/msg", "/users", "/rooms", "/room", "/info", "/echo", "/xml",
                           "/quit", "/help"})
    EXPECT_NE(help.find(std::string("\n  ") + name + " "), std::string::npos) << name;
}

TEST(CliCommandsTest, BlankLinesDoNothing) {
  for (const char* line : {"", " ", "\t  "}) {
    CommandTranslator translator;
    CliCommand command = translator.translate(line);
    // A kind apart from show: a blank line gives neither a usage text nor an empty chat message.
    // The quotes in the failure output make blanks and tabs visible.
    EXPECT_EQ(command.kind, Kind::nothing) << '"' << line << '"';
    EXPECT_EQ(command.message, "");
  }
}

}  // namespace
}  // namespace parlo::cli
