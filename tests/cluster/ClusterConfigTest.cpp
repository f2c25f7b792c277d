// The cluster section of Parlo.config and what a node may set apart from the
// shared file: the section's values and defaults, --check's findings, the
// store addresses, the command line and environment overrides, the ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/PortOverrides.h"
#include "app/ProgramOptions.h"
#include "config/ClusterSection.h"
#include "config/ConfigCheck.h"
#include "support/TestServer.h"

namespace parlo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each row's XML takes two paths: parsed in memory and read by readClusterSection, then written to
// disk as Parlo.config and judged by checkParloConfig. Keeping both expectations in one row shows
// where the two differ: the address 'redis-host' leaves `problem` empty, yet the check reports an
// error for it.
TEST(ClusterConfigTest, TheSectionAndWhatItMakesOfTheNode) {
  struct Case {
    std::string section;  // the cluster element, or nothing
    // True in exactly the rows with a non-empty redis. A bad nodeTimeOut leaves it true and is
    // told through `problem` instead.
    bool enabled;
    std::string redis, node, password;
    // 5 is expected when the attribute is absent and also when its value is refused ('0', '5s'),
    // so a refused value does not end up in the settings.
    int32_t nodeTimeOut;
    std::string problem;
    std::string checkLine;  // part of --check's one finding, or empty for none
  };
  const Case cases[] = {
      {"", false, "", "", "", 5, "", ""},
      {"<cluster/>", false, "", "", "", 5, "", ""},
      {R"(<cluster redis="" node="a"/>)", false, "", "a", "", 5, "", ""},
      {R"(<cluster redis="127.0.0.1:6379" node="node-a" nodeTimeOut="9" password="pw"/>)", true, "127.0.0.1:6379",
       "node-a", "pw", 9, "", ""},
      {R"(<cluster redis="unix:/run/redis/redis.sock"/>)", true, "unix:/run/redis/redis.sock", "", "", 5, "", ""},
      {R"(<cluster redis="127.0.0.1:6379" nodeTimeOut="0"/>)", true, "127.0.0.1:6379", "", "", 5,
       "cluster nodeTimeOut '0' is not a whole number of seconds of 1 or more",
       ":1:47: error: cluster nodeTimeOut '0' is not a whole number of seconds of 1 or more: the node does not join"},
      {R"(<cluster redis="127.0.0.1:6379" nodeTimeOut="5s"/>)", true, "127.0.0.1:6379", "", "", 5,
       "cluster nodeTimeOut '5s' is not a whole number of seconds of 1 or more",
       ":1:47: error: '5s' is not a valid integer value (attribute nodeTimeOut)"},
      {R"(<cluster redis="redis-host"/>)", true, "redis-host", "", "", 5, "",
       ":1:24: error: cluster redis 'redis-host' is neither host:port nor unix:/path: the node does not join"},
      {R"(<cluster redis="127.0.0.1:6379" nodes="x"/>)", true, "127.0.0.1:6379", "", "", 5, "",
       "warning: unknown attribute nodes of <cluster> is ignored (did you mean node?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const std::string text = "<configServer>" + c.section + "</configServer>";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    ClusterSettings s;
    // A value from an earlier read must not survive: the rows without a node attribute expect an
    // empty node, which fails if the reader sets just the attributes it finds.
    s.node = "left over";
    config::readClusterSection(doc.document_element(), s);
    EXPECT_EQ(s.enabled(), c.enabled);
    EXPECT_EQ(s.redis, c.redis);
    EXPECT_EQ(s.node, c.node);
    EXPECT_EQ(s.password, c.password);
    EXPECT_EQ(s.nodeTimeOut, c.nodeTimeOut);
    EXPECT_EQ(s.problem, c.problem);

    TempFolder home;
    home.write("Parlo.config", text);
    std::vector<config::FileNotes> files = config::checkParloConfig(home.path());
    std::vector<std::string> lines;
    // at(0) throws when the check returns no file at all, so an empty result fails the test
    // instead of passing as "no findings".
    for (auto& n : files.at(0).notes) lines.push_back(files[0].line(n));
    // An empty checkLine demands no finding at all. Otherwise ElementsAre with its single matcher
    // demands exactly one, so an extra warning fails the row too.
    if (c.checkLine.empty())
      EXPECT_THAT(lines, ::testing::IsEmpty());
    else
      EXPECT_THAT(lines, ::testing::ElementsAre(HasSubstr(c.checkLine)));
  }
}

TEST(ClusterConfigTest, StoreAddresses) {
  struct Case {
    std::string text;
    bool valid;
    // A valid row fills one of the two and leaves the other empty. The brackets of an IPv6 address
    // are not part of the host: "[::1]:6380" gives "::1".
    std::string host, unixPath;
    // 0 for a unix socket, which has no port. In host:port text 0 is refused, and so is 65536,
    // which would wrap to 0 if it were narrowed to 16 bits unchecked.
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:6379", true, "127.0.0.1", "", 6379},
      {"redis.example:7000", true, "redis.example", "", 7000},
      {"[::1]:6380", true, "::1", "", 6380},
      {"unix:/run/redis.sock", true, "", "/run/redis.sock", 0},
      {"unix:", false, "", "", 0},
      {"localhost", false, "", "", 0},
      {":6379", false, "", "", 0},
      {"host:", false, "", "", 0},
      {"host:0", false, "", "", 0},
      {"host:65536", false, "", "", 0},
      {"host:63x", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<StoreAddress> a = parseStoreAddress(c.text);
    // ASSERT rather than EXPECT: were an address expected to be valid refused, the lines below
    // would have no value to read.
    ASSERT_EQ(a.has_value(), c.valid);
    if (!a) continue;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->unixPath, c.unixPath);
    EXPECT_EQ(a->port, c.port);
  }
}

TEST(ClusterConfigTest, PerNodeOverridesFromTheCommandLineAndTheEnvironment) {
  struct Case {
    std::vector<const char*> argv;
    std::map<std::string, std::string> env;
    std::string error;  // part of the refusal, or empty
    // No value means "not overridden", which differs from an empty string: `--cluster-redis ""`
    // must give "" and keep the environment's "h:1" out.
    std::optional<std::string> node, redis;
    std::optional<uint16_t> socket, http, admin;
    // Last and with a default, so that rows about the basic program can leave it out.
    app::Program program = app::Program::Basic;
  };
  const Case cases[] = {
      {{}, {}, "", {}, {}, {}, {}, {}},
      {{"--cluster-node", "n1", "--cluster-redis", "10.0.0.5:6379"}, {}, "", "n1", "10.0.0.5:6379", {}, {}, {}},
      {{}, {{"PARLO_CLUSTER_NODE", "env-node"}, {"PARLO_CLUSTER_REDIS", "unix:/tmp/r.sock"}}, "", "env-node",
       "unix:/tmp/r.sock", {}, {}, {}},
      // The command line wins over the environment; an empty store runs alone.
      {{"--cluster-node", "cli", "--cluster-redis", ""}, {{"PARLO_CLUSTER_NODE", "env"}, {"PARLO_CLUSTER_REDIS", "h:1"}},
       "", "cli", "", {}, {}, {}},
      {{"--socket-port", "9100", "--http-port", "0", "--admin-port", "9300"}, {}, "", {}, {}, 9100, 0, 9300},
      {{"--cluster-redis", "nohost"}, {}, "--cluster-redis wants host:port or unix:/path, not 'nohost'", {}, {}, {}, {}, {}},
      {{"--cluster-node", ""}, {}, "--cluster-node needs a name", {}, {}, {}, {}, {}},
      {{"--socket-port", "70000"}, {}, "--socket-port wants a port from 0 to 65535, not '70000'", {}, {}, {}, {}, {}},
      {{"--admin-port"}, {}, "--admin-port needs a value", {}, {}, {}, {}, {}},
      // The console: a node's options and Qt's platform, not parlo-basic's own.
      {{"-platform", "offscreen", "--cluster-node", "c", "--socket-port", "9100"}, {}, "", "c", {}, 9100, {}, {},
       app::Program::Console},
      {{"--keep-running"}, {}, "unknown option '--keep-running'", {}, {}, {}, {}, {}, app::Program::Console},
      {{"--check"}, {}, "unknown option '--check'", {}, {}, {}, {}, {}, app::Program::Console},
      {{"-platform", "offscreen"}, {}, "unknown option '-platform'", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // Parsing expects the program's name first, as in main; the rows hold what follows it.
    std::vector<const char*> argv{"parlo-basic"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::string shown;
    for (const char* a : argv) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    app::ProgramOptions o;
    std::string error;
    bool ok = app::parseProgramOptions(static_cast<int>(argv.size()), argv.data(), o, error, c.program);
    ASSERT_EQ(ok, c.error.empty()) << error;
    if (!ok) {
      EXPECT_THAT(error, HasSubstr(c.error));
      // A refused command line ends the row here: the environment is not applied and the remaining
      // columns are not compared.
      continue;
    }
    // Stands in for getenv: null for a variable that is not set, else a pointer into the row's
    // map, which outlives the call. It runs after parsing because the environment may fill just
    // what the command line left unset: with "cli" given, "env" is ignored.
    app::applyProgramEnvironment(o, [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(o.cluster.node, c.node);
    EXPECT_EQ(o.cluster.redis, c.redis);
    EXPECT_EQ(o.ports.socket, c.socket);
    // Port 0 is a value of its own here: `--http-port 0` must arrive as 0, not as "not given".
    EXPECT_EQ(o.ports.http, c.http);
    EXPECT_EQ(o.ports.admin, c.admin);
  }
  for (const char* option : {"--cluster-node", "--cluster-redis", "--socket-port", "--http-port", "--admin-port",
                             "PARLO_CLUSTER_NODE", "PARLO_CLUSTER_REDIS"})
    for (app::Program program : {app::Program::Basic, app::Program::Console})
      EXPECT_THAT(app::programUsage(program), HasSubstr(option));
  EXPECT_THAT(app::programUsage(app::Program::Console), Not(HasSubstr("--check")));
}

TEST(ClusterConfigTest, APortOverrideMovesEveryEndpointOfTheServer) {
  struct Case {
    std::vector<int32_t> ports;
    std::optional<uint16_t> first;
    std::vector<int32_t> expected;
  };
  // The override names the first endpoint's port and the others move by the same distance: 9000 to
  // 9100 is +100, so 9001 becomes 9101 and 8000 becomes 8100. A later port of 0 stays 0, while a
  // first port of 0 simply takes the override.
  const Case cases[] = {
      {{9000, 9001}, 9100, {9100, 9101}},
      {{9000, 8000}, 9100, {9100, 8100}},
      {{9000, 0}, 9100, {9100, 0}},
      {{0}, 9100, {9100}},
      {{9000}, std::nullopt, {9000}},
      {{}, 9100, {}},
  };
  for (const Case& c : cases) {
    std::vector<TConnection> endpoints;
    for (int32_t p : c.ports) endpoints.push_back(TConnection{"127.0.0.1", p});
    // Changes the list in place. Without an override the ports stay as they are, and an empty list
    // stays empty.
    app::overridePorts(endpoints, c.first);
    std::vector<int32_t> got;
    for (auto& e : endpoints) got.push_back(e.port);
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace parlo::test
