// Loading Parlo.config: value conversions, the redirect, the failure paths.
#include <gtest/gtest.h>

#include "app/ParloModule.h"
#include "config/ConfigLoader.h"
#include "support/TestServer.h"
#include "xml/XmlValues.h"

namespace parlo::config {
namespace {

using test::TempFolder;

// A module whose main thread is the test's own thread.
struct Loaded {
  TempFolder home;
  std::unique_ptr<ParloModule> m;
  explicit Loaded(const std::string& config, bool withLogs = true) {
    if (!config.empty()) home.write("Parlo.config", config);
    if (withLogs) std::filesystem::create_directories(home.path() / "logs");
    ModuleOptions o;
    o.homeFolder = home.path();
    m = std::make_unique<ParloModule>(o);
  }
  // Loads as a start does; true when the load needed the fallback.
  bool load() {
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

std::string socketSection(const std::string& attributes, const std::string& inner = "") {
  return "<configServer><socket-server " + attributes + ">" + inner + "</socket-server></configServer>";
}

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
    if (c.fails) continue;
    EXPECT_EQ(l.m->socketServer.settings.maxUsers, c.maxUsers);
    EXPECT_EQ(l.m->socketServer.settings.maxMemory, c.maxMemory);
    EXPECT_EQ(l.m->socketServer.settings.maxMsgLength.load(), c.maxMsgLength);
  }
}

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

TEST(ConfigTest, MissingLogFolderSwitchesServerAndProtocolOff) {
  Loaded l("<configServer><logging isLogging=\"true\" isLoggingMsg=\"true\" isLoggingError=\"true\"/></configServer>",
           /*withLogs=*/false);
  ASSERT_TRUE(readConfigFile(l.m->configParts(), true));
  EXPECT_FALSE(l.m->log.switches.isLogging);
  EXPECT_FALSE(l.m->log.switches.isLoggingMsg);
  EXPECT_TRUE(l.m->log.switches.isLoggingError);
  EXPECT_EQ(l.m->log.logPath(), (l.home.path() / "logs/").string());
}

TEST(ConfigTest, RedirectToMissingAndExistingFiles) {
  Loaded missing(socketSection("id=\"main\"").insert(14, "<config file=\"nowhere.config\"/>"));
  missing.load();
  EXPECT_EQ(missing.m->socketServer.settings.socketServerId, "main");

  Loaded existing(socketSection("id=\"main\"").insert(14, "<config file=\"other.config\"/>"));
  existing.home.write("other.config", "<configServer><config file=\"Parlo.config\"/>"
                                      "<socket-server id=\"redirected\"/></configServer>");
  existing.load();
  EXPECT_EQ(existing.m->socketServer.settings.socketServerId, "redirected");
  EXPECT_EQ(existing.m->identity.configFile, (existing.home.path() / "other.config").string());
}

TEST(ConfigTest, FailedLoadFallsBackWithoutRedirect) {
  // The redirect's target has a bad value; the fallback reads the main file.
  Loaded l(socketSection("id=\"main\" maxUsers=\"7\"").insert(14, "<config file=\"bad.config\"/>"));
  l.home.write("bad.config", socketSection("id=\"bad\" maxUsers=\"\""));
  EXPECT_TRUE(l.load());
  EXPECT_EQ(l.m->socketServer.settings.socketServerId, "main");
  EXPECT_EQ(l.m->socketServer.settings.maxUsers, 7);
}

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
  ReaderLock lock(reg.registryLock);
  EXPECT_EQ(l.m->texts.get(&SharedTexts::blackList), "#10.0.0.1#10.0.0.2#");
  EXPECT_TRUE(l.m->log.switches.isLogging);  // the first logging element counts
  ASSERT_EQ(reg.socketEndpoints.size(), 1u);
  EXPECT_EQ(reg.socketEndpoints[0].port, 1);
  EXPECT_EQ(l.m->texts.get(&SharedTexts::socketXtraNames), "#NEWS#");
  ASSERT_EQ(reg.domains.size(), 2u);
  EXPECT_EQ(reg.domains[0].xtras, "#News#Calc#");
  ASSERT_EQ(reg.rooms.size(), 1u);
  EXPECT_TRUE(reg.rooms[0].isPrivate);
  EXPECT_TRUE(reg.rooms[0].isPermanent);
  ASSERT_EQ(reg.variables.size(), 1u);
  EXPECT_EQ(reg.variables[0].value, "<b>text</b>");
}

TEST(ConfigTest, CommentOnlyConnectionsCountAsConfigured) {
  Loaded l(socketSection("", "<connections><!-- none yet --></connections>"));
  l.load();
  EXPECT_TRUE(l.m->socketServer.settings.socketEndpointsConfigured);
  EXPECT_TRUE(l.m->registries.socketEndpoints.empty());
}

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

}  // namespace
}  // namespace parlo::config
