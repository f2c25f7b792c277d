// Loading Parlo.config: value conversions, the redirect, the failure paths;
// the check of the file that names what the loads pass over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "app/ParloModule.h"
#include "config/ConfigCheck.h"
#include "config/ConfigLoader.h"
#include "support/TestServer.h"
#include "xml/XmlValues.h"

namespace parlo::config {
namespace {

using test::TempFolder;

// A module whose main thread is the test's own thread.
struct Loaded {
  // Declared before the module, so it is destroyed after it: the folder object outlives the module
  // that works in it.
  TempFolder home;
  std::unique_ptr<ParloModule> m;
  // An empty config writes no file at all, which is how the tests get a home without Parlo.config.
  // The logs folder is made by default because the server and protocol channels go off without it,
  // whatever the file says.
  explicit Loaded(const std::string& config, bool withLogs = true) {
    if (!config.empty()) home.write("Parlo.config", config);
    if (withLogs) std::filesystem::create_directories(home.path() / "logs");
    ModuleOptions o;
    o.homeFolder = home.path();
    m = std::make_unique<ParloModule>(o);
  }
  // Every line of the error channel goes into `lines`, under `mutex`.
  void recordErrors(std::mutex& mutex, std::vector<std::string>& lines) {
    // The sink holds references, so the mutex and the list must exist for as long as error lines
    // can arrive.
    m->log.setErrorSink([&mutex, &lines](const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back(text);
    });
  }
  // Loads as a start does; true when the load needed the fallback.
  bool load() {
    // The first try follows a redirect. If a value cannot be converted, the second reads the main
    // file alone. A second failure is swallowed, so true means only that the first try failed, not
    // that the fallback worked.
    try {
      loadSocketConfig(m->configParts(), true);
      return false;
    } catch (const xml::ConversionError&) {
      try {
        loadSocketConfig(m->configParts(), false);
      } catch (const xml::ConversionError&) {
      }
      return true;
    }
  }
};

// Both arguments go into the text unescaped, so quotes and markup are up to the caller. Several
// tests insert a redirect at position 14, which is the length of "<configServer>" and so makes it
// the first child of the root; renaming the root would break them.
std::string socketSection(const std::string& attributes, const std::string& inner = "") {
  return "<configServer><socket-server " + attributes + ">" + inner + "</socket-server></configServer>";
}

// An absent attribute gives 0, but an empty one stops the load. Boolean words count as 1 and 0 in
// any letter case. maxMemory is cut to 16 bits, so 65537 becomes 65537 - 65536 = 1. maxMsgLength
// is written in units of 1024, so 64 becomes 65536. 99999999999 does not fit into 32 bits and
// fails.
TEST(ConfigTest, SocketSettingConversions) {
  struct Case {
    std::string attributes;
    bool fails;
    int32_t maxUsers;
    uint16_t maxMemory;
    int32_t maxMsgLength;
  } cases[] = {
      {"maxUsers=\"10\" maxMemory=\"65537\" maxMsgLength=\"64\"", false, 10, 1, 65536},
      {"maxUsers=\"true\" maxMemory=\"FALSE\"", false, 1, 0, 0},
      {"", false, 0, 0, 0},
      {"maxUsers=\"\"", true, 0, 0, 0},
      {"maxUsers=\"12x\"", true, 0, 0, 0},
      {"maxMsgLength=\"99999999999\"", true, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    Loaded l(socketSection(c.attributes));
    EXPECT_EQ(l.load(), c.fails);
    // After a failed load the settings are not compared; the numbers in those rows are only
    // fillers.
    if (c.fails) continue;
    EXPECT_EQ(l.m->socketServer.settings.maxUsers, c.maxUsers);
    EXPECT_EQ(l.m->socketServer.settings.maxMemory, c.maxMemory);
    EXPECT_EQ(l.m->socketServer.settings.maxMsgLength.load(), c.maxMsgLength);
  }
}

// Unlike the numbers of the socket server, a logging switch with an unusable value does not stop
// the load: "yes" and the empty text just leave it off.
TEST(ConfigTest, LoggingSwitchesConvertOrStayOff) {
  struct Case {
    std::string value;
    bool on;
  } cases[] = {{"1", true}, {"TRUE", true}, {"yes", false}, {"0", false}, {"", false}};
  for (auto& c : cases) {
    Loaded l("<configServer><logging isLogging=\"" + c.value + "\"/></configServer>");
    ASSERT_TRUE(readConfigFile(l.m->configParts(), true));
    EXPECT_EQ(l.m->log.switches.isLogging.load(), c.on) << c.value;
  }
}

// All three switches are on in the file, so those that end up off were turned off for want of the
// folder. The error channel stays on, and the log path still names the folder that is not there.
TEST(ConfigTest, MissingLogFolderSwitchesServerAndProtocolOff) {
  Loaded l("<configServer><logging isLogging=\"true\" isLoggingMsg=\"true\" isLoggingError=\"true\"/></configServer>",
           /*withLogs=*/false);
  ASSERT_TRUE(readConfigFile(l.m->configParts(), true));
  EXPECT_FALSE(l.m->log.switches.isLogging);
  EXPECT_FALSE(l.m->log.switches.isLoggingMsg);
  EXPECT_TRUE(l.m->log.switches.isLoggingError);
  EXPECT_EQ(l.m->log.logPath(), (l.home.path() / "logs/").string());
}

// A target that does not exist is passed over and the main file counts. An existing target
// replaces the main file, and its own redirect back to Parlo.config is not followed; otherwise the
// two files would send the load round in a circle.
TEST(ConfigTest, RedirectToMissingAndExistingFiles) {
  Loaded missing(socketSection("id=\"main\"").insert(14, "<config file=\"nowhere.config\"/>"));
  missing.load();
  EXPECT_EQ(missing.m->socketServer.settings.socketServerId, "main");

  Loaded existing(socketSection("id=\"main\"").insert(14, "<config file=\"other.config\"/>"));
  existing.home.write("other.config", "<configServer><config file=\"Parlo.config\"/>"
                                      "<socket-server id=\"redirected\"/></configServer>");
  existing.load();
  EXPECT_EQ(existing.m->socketServer.settings.socketServerId, "redirected");
  // The module records the file that was really read, not the one the load began with.
  EXPECT_EQ(existing.m->identity.configFile, (existing.home.path() / "other.config").string());
}

// The empty maxUsers in bad.config makes the first try fail. The second must leave no trace of the
// target, so both the id and maxUsers are checked against the main file.
TEST(ConfigTest, FailedLoadFallsBackWithoutRedirect) {
  // The redirect's target has a bad value; the fallback reads the main file.
  Loaded l(socketSection("id=\"main\" maxUsers=\"7\"").insert(14, "<config file=\"bad.config\"/>"));
  l.home.write("bad.config", socketSection("id=\"bad\" maxUsers=\"\""));
  EXPECT_TRUE(l.load());
  EXPECT_EQ(l.m->socketServer.settings.socketServerId, "main");
  EXPECT_EQ(l.m->socketServer.settings.maxUsers, 7);
}

// No news element means active, an element without the attribute means inactive, and an empty
// attribute means active again. Entries that are no e-mail address are left out of the list
// without failing the load.
TEST(ConfigTest, NewsEmailsAndActiveFlag) {
  struct Case {
    std::string news;
    bool active;
    std::string emails;
  } cases[] = {
      {"", true, ""},
      {"<news/>", false, ""},
      {"<news active=\"\"/>", true, ""},
      {"<news active=\"false\"><email>a@b.com</email><email>not-an-address</email><email> c@d.org</email></news>",
       false, "a@b.com; c@d.org"},
  };
  for (auto& c : cases) {
    Loaded l("<configServer>" + c.news + "</configServer>");
    ASSERT_TRUE(readConfigFile(l.m->configParts(), true));
    EXPECT_EQ(l.m->outside.newsSettings.get().newsActive, c.active) << c.news;
    EXPECT_EQ(l.m->outside.newsSettings.get().newsEmails, c.emails) << c.news;
  }
}

// Lists are kept as one text with # before, between and after the entries, so that an entry can be
// searched for with its marks on both sides. The names of the socket server's xtras are put in
// capitals, while a domain's xtras keep their letter case.
TEST(ConfigTest, ListsEndpointsDomainsRoomsAndVariables) {
  Loaded l(R"(<configServer>
    <black-list><ip>10.0.0.1</ip><ip>10.0.0.2</ip></black-list>
    <logging isLogging="1"/><logging isLogging="0"/>
    <socket-server>
      <connections><connection ip="127.0.0.1" port="true"/><!-- x --></connections>
      <xtras><xtra name="News" file="news.so"/></xtras>
      <domains>
        <domain name="d" password="p" xtras="News#Calc" maxUsers="3">
          <room name="r" isPrivate="1" maxUsers="4"><variable name="v"><![CDATA[<b>text</b>]]></variable></room>
        </domain>
        <domain name="d" password="q"/>
      </domains>
    </socket-server></configServer>)");
  l.load();
  auto& reg = l.m->registries;
  // Taken once the load is over and held to the end of the test, because the checks below read the
  // registries in place.
  ReaderLock lock(reg.registryLock);
  EXPECT_EQ(l.m->texts.get(&SharedTexts::blackList), "#10.0.0.1#10.0.0.2#");
  EXPECT_TRUE(l.m->log.switches.isLogging);  // the first logging element counts
  ASSERT_EQ(reg.socketEndpoints.size(), 1u);
  // The port goes through the same conversion as the other numbers, so "true" gives 1.
  EXPECT_EQ(reg.socketEndpoints[0].port, 1);
  EXPECT_EQ(l.m->texts.get(&SharedTexts::socketXtraNames), "#NEWS#");
  // The second domain has the same name and is kept as an entry of its own; the load does not
  // merge the two.
  ASSERT_EQ(reg.domains.size(), 2u);
  EXPECT_EQ(reg.domains[0].xtras, "#News#Calc#");
  ASSERT_EQ(reg.rooms.size(), 1u);
  EXPECT_TRUE(reg.rooms[0].isPrivate);
  // The file does not ask for this: a room that comes from the configuration is permanent.
  EXPECT_TRUE(reg.rooms[0].isPermanent);
  ASSERT_EQ(reg.variables.size(), 1u);
  // The CDATA section arrives as plain text, with its markup characters intact and without the
  // wrapper.
  EXPECT_EQ(reg.variables[0].value, "<b>text</b>");
}

// Whether endpoints were configured depends on the connections element having any child, even a
// comment, and not on the number of endpoints. Code that needs an endpoint must look at the list
// and not at the flag.
TEST(ConfigTest, CommentOnlyConnectionsCountAsConfigured) {
  Loaded l(socketSection("", "<connections><!-- none yet --></connections>"));
  l.load();
  EXPECT_TRUE(l.m->socketServer.settings.socketEndpointsConfigured);
  EXPECT_TRUE(l.m->registries.socketEndpoints.empty());
}

// The two failures differ in the error channel: with no file it ends up off and there is no log
// path, while with a file that is not well-formed it stays on.
TEST(ConfigTest, MissingOrBrokenFileLeavesEverythingEmpty) {
  Loaded none("");
  none.load();
  {
    ReaderLock lock(none.m->registries.registryLock);
    EXPECT_TRUE(none.m->registries.domains.empty());
  }
  EXPECT_FALSE(none.m->log.switches.isLoggingError);  // switched off again
  EXPECT_EQ(none.m->log.logPath(), "");

  Loaded broken("<configServer><socket-server>");
  broken.load();
  {
    ReaderLock lock(broken.m->registries.registryLock);
    EXPECT_TRUE(broken.m->registries.domains.empty());
  }
  EXPECT_TRUE(broken.m->log.switches.isLoggingError);
}

// The lines of the whole check of a home whose Parlo.config is `config`.
std::vector<std::string> checkLines(const TempFolder& home) {
  std::vector<std::string> lines;
  // One check can return notes for several files, since it follows a redirect; line() puts the
  // file's path and the place before each note.
  for (const FileNotes& f : checkParloConfig(home.path()))
    for (const ConfigNote& n : f.notes) lines.push_back(f.line(n));
  return lines;
}

// Each case is a whole home checked from scratch. An error stands for a value that would stop the
// load, a warning for something the load passes over or for a setting that makes the server
// useless.
TEST(ConfigTest, CheckNamesWhatTheLoadsPassOverWithItsPlace) {
  using ::testing::ElementsAreArray;
  // Put into the socket-server of the cases that are about something else, because a missing
  // userIdleTime brings a warning of its own. It is 37 characters long and the expected columns
  // count it: after the 14 of "<socket-server" and a blank, the next attribute starts in column 14
  // + 37 + 2 = 53.
  const std::string good = " loginTimeOut=\"60\" userIdleTime=\"600\"";
  struct Case {
    const char* what;
    std::string body;  // inside <configServer>, from line 2
    std::vector<std::string> expected;  // after "{file}:"
  } cases[] = {
      {"everything known", "<logging isLogging=\"true\"/>\n<socket-server" + good + "/>", {}},
      {"misspelt section",
       "<socket-sever/>",
       {"2:1: warning: unknown element <socket-sever> in <configServer> is ignored (did you mean <socket-server>?)"}},
      {"unknown name far from any known one", "<nonsense/>",
       {"2:1: warning: unknown element <nonsense> in <configServer> is ignored"}},
      {"misspelt attribute, with its column",
       "<socket-server" + good + "\n   maxUserz=\"10\"/>",
       {"3:4: warning: unknown attribute maxUserz of <socket-server> is ignored (did you mean maxUsers?)"}},
      {"a name inside a value is no attribute",
       "<socket-server id=\"maxUserz=1\"" + good + " maxUserz='2'/>",
       {"2:69: warning: unknown attribute maxUserz of <socket-server> is ignored (did you mean maxUsers?)"}},
      {"deep inside the domains",
       "<socket-server" + good + "><domains><domain name=\"d\"><room nme=\"r\" isPrivate=\"perhaps\"/></domain></domains></socket-server>",
       {"2:85: warning: unknown attribute nme of <room> is ignored (did you mean name?)",
        "2:93: error: 'perhaps' is not a valid boolean value (attribute isPrivate)"}},
      {"every value that stops the load, not only the first",
       "<socket-server" + good + " maxUsers=\"many\"><connections><connection port=\"96x0\"/></connections></socket-server>",
       {"2:53: error: 'many' is not a valid integer value (attribute maxUsers)",
        "2:94: error: '96x0' is not a valid integer value (attribute port)"}},
      {"a tolerated value is a warning",
       "<news active=\"maybe\" delay=\"soon\"/>",
       {"2:7: warning: 'maybe' is not a valid boolean value (attribute active); it is ignored",
        "2:22: warning: 'soon' is not a valid integer value (attribute delay); it is ignored"}},
      {"second section", "<logging/>\n<logging isLogging=\"true\"/>",
       {"3:1: warning: a second <logging> in <configServer> is ignored: only the first counts"}},
      {"accept means nothing to the HTTP server",
       "<http-server maxDocLength=\"64\"><connections><connection accept=\"websocket\"/></connections></http-server>",
       {"2:57: warning: unknown attribute accept of <connection> is ignored"}},
      {"defaults that turn everybody away",
       "<socket-server loginTimeOut=\"0\"/>\n<http-server maxDocLength=\"-1\"/>",
       {"2:1: warning: socket-server has no userIdleTime: the idle sweep at every 50th connection disconnects every "
        "client; set it, for example userIdleTime=\"3600\"",
        "2:16: warning: socket-server sets loginTimeOut to 0: every connection is closed before it can log in "
        "(\"Test time\"); set it, for example loginTimeOut=\"60\"",
        "3:14: warning: http-server sets maxDocLength to -1: every file is refused with status 13; set it, for "
        "example maxDocLength=\"1024\""}},
      {"a trusted peer of the PROXY protocol that is no address",
       "<socket-server" + good +
           "><proxy-protocol><trusted-proxy>10.0.0.0/8</trusted-proxy><trusted-proxy>haproxy.local</trusted-proxy>"
           "</proxy-protocol></socket-server>",
       {"2:110: warning: trusted-proxy 'haproxy.local' of <proxy-protocol> is no IPv4 address or range (a.b.c.d or "
        "a.b.c.d/n): it is ignored"}},
      {"redirect to nowhere", "<config file=\"nowhere.config\"/>",
       {"2:9: warning: the redirect target nowhere.config does not exist: this file is read instead"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder home;
    std::filesystem::create_directories(home.path() / "logs");
    home.write("Parlo.config", "<configServer>\n" + c.body + "\n</configServer>\n");
    std::vector<std::string> expected;
    for (auto& e : c.expected) expected.push_back((home.path() / "Parlo.config").string() + ":" + e);
    // The lines must match in number and order as well, so a case that expects nothing fails on
    // any note.
    EXPECT_THAT(checkLines(home), ElementsAreArray(expected));
  }
}

// The main file gives no line of its own, as its redirect works. The other notes carry the
// target's path. The home has no logs folder, hence the second note, and logPath falls back to
// that same folder, hence the third.
TEST(ConfigTest, CheckNamesMissingLogFoldersAndFollowsTheRedirect) {
  TempFolder home;
  home.write("Parlo.config", "<c><config file=\"live.config\"/></c>");
  home.write("live.config", "<c>\n<config file=\"Parlo.config\"/>\n<logging isLogging=\"true\" logPath=\"/nonexistent\"/>\n</c>");
  const std::string live = (home.path() / "live.config").string();
  EXPECT_THAT(checkLines(home),
              ::testing::ElementsAre(
                  live + ":2:1: warning: <config> is ignored in a file reached through a redirect: only one level is followed",
                  live + ":3:1: warning: the log folder " + (home.path() / "logs/").string() +
                      " does not exist: the server and protocol channels are off, in the files and on the terminal",
                  live + ":3:27: warning: logPath /nonexistent is not a folder: the logs go to " +
                      (home.path() / "logs/").string()));
  // Only the error channel on: its lines still reach stderr.
  home.write("live.config", "<c><logging isLoggingError=\"true\"/></c>");
  EXPECT_THAT(checkLines(home), ::testing::ElementsAre(::testing::HasSubstr("error lines reach stderr only")));
}

// A missing file has no place to name, so its line goes straight from the path to the error. For
// the broken file the parser's position becomes line and column: 22 is where the unquoted value
// begins, after two blanks and "<logging isLogging=".
TEST(ConfigTest, CheckOfFilesThatCannotBeRead) {
  TempFolder home;
  const std::string main = (home.path() / "Parlo.config").string();
  EXPECT_THAT(checkLines(home), ::testing::ElementsAre(main + ": error: File Parlo.config does not exist: no server starts"));
  home.write("Parlo.config", "<c>\n  <logging isLogging=true/>\n</c>");
  EXPECT_THAT(checkLines(home),
              ::testing::ElementsAre(main + ":2:22: error: not well-formed: Error parsing element attribute"));
}

// The files of the demo home use every common setting: they must pass
// without a word (a setting the loader reads and the check does not know
// would show here).
// The homes the project ships use only settings the check knows.
TEST(ConfigTest, TheShippedHomesPassTheCheck) {
  // ADD_FAILURE does not end the test, so one run shows all the notes of both homes.
  for (const char* home : {"demo", "production"}) {
    SCOPED_TRACE(home);
    for (const FileNotes& f : checkParloConfig(std::filesystem::path(PARLO_EXAMPLES_DIR) / home))
      for (const ConfigNote& n : f.notes) ADD_FAILURE() << f.line(n);
  }
}

// The file has one mistake in each server's section. Each start must name only its own, or a
// process that starts both servers would print every warning twice. The list is in the order of
// the two calls.
TEST(ConfigTest, EachStartPostsTheWarningsOfItsOwnPart) {
  Loaded l("<configServer>\n<socket-server maxUserz=\"1\" loginTimeOut=\"9\" userIdleTime=\"9\"/>\n"
           "<http-server rot=\"www\" maxDocLength=\"9\"/>\n</configServer>");
  std::mutex mutex;
  std::vector<std::string> errors;
  l.recordErrors(mutex, errors);
  loadSocketConfigForStart(l.m->configParts());
  loadHttpConfigForStart(l.m->configParts());
  // Drained before the lock is taken, because the sink locks the same mutex for each line: holding
  // it during the drain would block the sink.
  l.m->log.drain();
  const std::string file = (l.home.path() / "Parlo.config").string();
  std::lock_guard lock(mutex);
  EXPECT_THAT(errors, ::testing::ElementsAre(
                          "Config: " + file + ":2:16: warning: unknown attribute maxUserz of <socket-server> is ignored "
                          "(did you mean maxUsers?)",
                          "Config: " + file + ":3:14: warning: unknown attribute rot of <http-server> is ignored "
                          "(did you mean root?)"));
}

// The value fails in the first try and again in the fallback, which reads the same file. The
// reader of the log should still see the mistake once.
TEST(ConfigTest, AFailedLoadIsReportedOnceWhenTheRedirectLeadsBackToTheMainFile) {
  Loaded l("");
  // The extra "." stays in the path, so the two spellings differ as text although they name one
  // file. Comparing the texts alone would take them for two files and report the mistake twice.
  const std::string sameFile = (l.home.path() / "." / "Parlo.config").string();
  l.home.write("Parlo.config", "<c><config file=\"" + sameFile + "\"/><socket-server maxUsers=\"many\"/></c>");
  std::mutex mutex;
  std::vector<std::string> errors;
  l.recordErrors(mutex, errors);
  loadSocketConfigForStart(l.m->configParts());
  l.m->log.drain();
  std::lock_guard lock(mutex);
  // Only the lines about the bad number are counted, so other error lines of the start do not
  // disturb the test.
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("is not a valid integer value") != std::string::npos; }),
            1)
      << ::testing::PrintToString(errors);
}

// Offsets count from 0 at the opening bracket. The name has to stand as a whole outside any value:
// in the third case the c at 6 lies within the quotes of b and the answer is 13, in the fourth the
// c at 4 is the end of bc and the answer is 10. Blanks around the equals sign and line breaks are
// allowed.
TEST(ConfigTest, AttributePlacesInsideAStartTag) {
  struct Case {
    std::string tag;
    std::string name;
    ptrdiff_t expected;
  } cases[] = {
      {"<a b=\"1\" c=\"2\"/>", "c", 9},
      {"<a b = '1'\n   c='2'>", "c", 14},
      {"<a b=\"c='x'\" c=\"2\"/>", "c", 13},
      {"<a bc=\"1\" c=\"2\"/>", "c", 10},
      {"<a b=\"1\"/>", "c", 0},  // not there: the element's place
  };
  for (const auto& c : cases) EXPECT_EQ(attributeOffset(c.tag, 0, c.name), c.expected) << c.tag;
}

}  // namespace
}  // namespace parlo::config
