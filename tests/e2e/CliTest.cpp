// parlo-cli as people use it: the real program run as a child process with
// its standard input and output on pipes, talking to a real server, next to a
// wire client in the same room.
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestServer.h"
#include "support/WireClient.h"

// Starts the real command-line client against test servers and compares the lines it prints, its
// screen and its exit status with fixed expectations. One harness drives it over pipes, one on a
// pseudo-terminal and one inside tmux; a wire client in the same server often checks what the
// other side receives. The pipe harness keeps a cursor over the lines read, so waits must follow
// the order in which the client prints. The terminal harnesses look at what is shown instead and
// have no such cursor. Each harness kills a client that is still running when its test leaves
// early.
extern char** environ;

namespace parlo::test {
namespace {

using ::testing::HasSubstr;

// Only a guard against a client that hangs; no test depends on it.
constexpr auto kPatience = std::chrono::seconds(10);

// The client is looked up in the folder of the program that PARLO_BASIC_PATH names, so the two
// must be built side by side.
std::string cliPath() { return (std::filesystem::path(PARLO_BASIC_PATH).parent_path() / "parlo-cli").string(); }

// parlo-cli run with the arguments given; its standard output and error both
// come back through one pipe, read line by line.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args) {
    // A write to a client that has already ended must fail, not kill the tests.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends of this process out of the child. A client that inherited
    // in[1] would hold its own input open, and closeInput() would never give it an end of file.
    // The duplicates made below as descriptors 0, 1 and 2 do not carry the flag and survive the
    // exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::string path = cliPath();
    std::vector<char*> argv{path.data()};
    // argv wants writable char pointers, which the const arguments cannot give. The copies must
    // outlive the spawn and not change after their addresses are taken.
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed here by now. Were out[1] still open in this process, readMore()
    // would never see the end of the output, because a pipe ends only when its last writer is
    // gone.
    input_ = in[1];
    output_ = out[0];
    // posix_spawn returns the error number itself, not -1, so anything but 0 is a failure.
    if (rc != 0) throw std::runtime_error("cannot start " + path);
  }

  // Covers tests that leave early through a failed ASSERT. finish() sets pid_ to -1 after reaping,
  // so that a process number which the system may have given away again is not signalled here.
  ~CliProcess() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  // A pipe may take only part of the text, so the loop goes on from what was accepted. A client
  // that has ended makes the write fail and the rest is dropped; the test then learns of it from
  // the output or the exit status.
  void write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // The -1 makes repeated calls harmless: a test may close the input itself, then call finish(),
  // and the destructor closes once more.
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Reads lines until one satisfies `wanted`, and returns it; "" when the
  // output ended first.
  std::string waitFor(const std::function<bool(const std::string&)>& wanted) {
    // next_ moves past each line looked at, matching or not. With the lines a, b, c, waiting for b
    // and then c succeeds, while waiting for c and then b runs on to the end of the output or the
    // timeout.
    for (;;) {
      while (next_ < lines_.size())
        if (wanted(lines_[next_++])) return lines_[next_ - 1];
      // No further output within kPatience also ends the search with "", not just the end of the
      // output.
      if (!readMore()) return "";
    }
  }
  // `line` must not be empty, since waitFor() uses "" to say that nothing matched.
  bool waitForLine(const std::string& line) {
    return !waitFor([&](const std::string& l) { return l == line; }).empty();
  }
  // The pattern has to cover the whole line, so literal parentheses and dots in it need escaping.
  bool waitForMatch(const std::string& pattern) {
    std::regex re(pattern);
    return !waitFor([&](const std::string& l) { return std::regex_match(l, re); }).empty();
  }

  // Closes the input when asked, reads the output to its end and returns the
  // exit status (-1 when the client had to be killed).
  int finish(bool closingInput = true) {
    // Passing false leaves the input open, which proves that the client ended for another reason
    // than the end of its input.
    if (closingInput) closeInput();
    // Reading to the end before waiting also keeps a client with much to print from blocking on a
    // full pipe, and makes transcript() complete afterwards.
    while (readMore()) {
    }
    int status = 0;
    // The loop stops either at the end of the output, with exited_ set, or at a timeout, with
    // exited_ still false. The second means a client that hangs.
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // The exit status has a meaning only after a normal exit; death by a signal is reported as -1
    // too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Everything printed so far, for failure messages.
  std::string transcript() const {
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    // Text without a line break yet, such as a prompt, is shown as well.
    return all + partial_;
  }

 private:
  // One read of the output; false at its end (or when the client hangs).
  bool readMore() {
    // Once the end has been seen, later waits fail at once instead of polling again.
    if (exited_) return false;
    pollfd p{output_, POLLIN, 0};
    // The patience counts anew for each read, so it limits silence and not the length of a whole
    // wait. A timeout leaves exited_ false, on which finish() relies.
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n <= 0) {
      exited_ = true;
      // A last line without a line break becomes a line of its own, so that it can still be waited
      // for.
      if (!partial_.empty()) lines_.push_back(partial_);
      partial_.clear();
      return false;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    // A read may end anywhere in a line. From "ab\ncd\ne" the lines ab and cd are taken, and e
    // stays in partial_ until the next read completes it.
    for (size_t nl; (nl = partial_.find('\n')) != std::string::npos; partial_.erase(0, nl + 1))
      lines_.push_back(partial_.substr(0, nl));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  // Set when the output has ended. The process itself is still to be reaped by finish() or the
  // destructor.
  bool exited_ = false;
  std::vector<std::string> lines_;
  // Index of the first line that waitFor() has not looked at yet; lines before it stay stored for
  // transcript().
  size_t next_ = 0;
  std::string partial_;
};

// The id is five groups of 8, 4, 4, 4 and 12 upper-case hex digits, 36 characters with the four
// hyphens. Tests that only care about its length match 36 characters instead.
const char* const kLoginOk = "<< login ok \\(clientId [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\)";

// googletest builds the fixture anew for each test, so every test here has a server of its own and
// may stop it or reuse nicknames.
class CliTest : public ::testing::Test {
 protected:
  std::vector<std::string> portArgs() const { return {"--port", std::to_string(server.port())}; }

  TestServer server{makeConfig(standardDomains())};
};

TEST_F(CliTest, ChatsInARoomWithAWireClient) {
  WireClient wire(server.port());
  wire.login("wired");
  wire.roomLogin("lobby");
  CliProcess cli(portArgs());
  ASSERT_TRUE(cli.waitForLine("-- connected to 127.0.0.1:" + std::to_string(server.port()) +
                              "; /help lists the commands"))
      << cli.transcript();

  // Both commands go out in one write, so the client has to split its input into lines itself and
  // answer them in turn.
  cli.write("/login clipper\n/join lobby\n");
  EXPECT_TRUE(cli.waitForMatch(kLoginOk)) << cli.transcript();
  EXPECT_TRUE(cli.waitForLine("<< roomLogin ok")) << cli.transcript();
  EXPECT_EQ(wire.receiveBody(), "<received action=\"roomLogin\" sentFrom=\"clipper\"><data room=\"lobby\"/></received>");

  // A plain line is said to the room, its text escaped on the way.
  cli.write("fish & <chips> \"now\"\n");
  EXPECT_EQ(wire.receiveBody(),
            "<received action=\"roomMsg\" sentFrom=\"clipper\"><data>fish &amp; &lt;chips&gt; &quot;now&quot;</data>"
            "</received>");
  // The sender is in the room too and gets its own message back, ahead of the answer to the
  // request. These two waits pin down that order.
  EXPECT_TRUE(cli.waitForLine("<< roomMsg from clipper: fish & <chips> \"now\"")) << cli.transcript();
  EXPECT_TRUE(cli.waitForLine("<< roomMsg ok")) << cli.transcript();

  wire.send(wrap("<roomMsg sid=\"7\"><data>hi &amp; welcome</data></roomMsg>"));
  EXPECT_TRUE(cli.waitForLine("<< roomMsg from wired: hi & welcome")) << cli.transcript();
  wire.send(wrap("<userMsg sendTo=\"clipper\" type=\"chat\" sid=\"8\"><data>psst</data></userMsg>"));
  EXPECT_TRUE(cli.waitForLine("<< userMsg from wired [chat]: psst")) << cli.transcript();

  cli.write("/msg wired back at you\n");
  // The wire client has sent two requests of its own since its last read, so what they brought
  // back may lie ahead of this message and is passed over.
  EXPECT_EQ(wire.receiveUntil("<received action=\"userMsg\""),
            "<received action=\"userMsg\" sentFrom=\"clipper\" type=\"chat\"><data>back at you</data></received>");
  EXPECT_TRUE(cli.waitForLine("<< userMsg ok")) << cli.transcript();

  cli.write("/users\n");
  EXPECT_TRUE(cli.waitForLine("<< users (2): wired, clipper")) << cli.transcript();

  cli.write("/quit\n");
  EXPECT_TRUE(cli.waitForLine("<< disconnect ok")) << cli.transcript();
  EXPECT_TRUE(cli.waitForLine("<< the server closes the connection")) << cli.transcript();
  EXPECT_EQ(wire.receiveUntil("action=\"disconnect\""), "<received action=\"disconnect\" sentFrom=\"clipper\"/>");
  // The input stays open, so it is /quit alone that ends the client.
  EXPECT_EQ(cli.finish(/*closingInput=*/false), 0) << cli.transcript();
}

// Rows run in order on one client, so each depends on the state left by those before it. An empty
// input sends a blank line, and its row then checks a further line printed for an earlier row.
struct Exchange {
  std::string input;     // one line typed
  std::string expected;  // the whole line it makes the client print
};

TEST_F(CliTest, AnswersAndRefusalsAreShownInWords) {
  WireClient wire(server.port());
  wire.login("wired");
  CliProcess cli(portArgs());
  // Each of these refusals must leave the connection usable, since the login after the table is
  // made on it.
  const std::vector<Exchange> beforeLogin = {
      {"/rooms", "<< error -3 (not logged in)"},
      {"/login abc", "<< login failed: error 13 (nickname must have 4 to 25 characters)"},
      {"/login wired", "<< login failed: error 12 (nickname taken or reserved)"},
      {"/login clipper demo nope", "<< login failed: error 11 (wrong domain or password)"},
      {"/login clipper nodomain demo", "<< login failed: error 11 (wrong domain or password)"},
  };
  for (const auto& [input, expected] : beforeLogin) {
    cli.write(input + "\n");
    EXPECT_TRUE(cli.waitForLine(expected)) << input << "\n" << cli.transcript();
  }
  cli.write("/login clipper\n");
  ASSERT_TRUE(cli.waitForMatch(kLoginOk)) << cli.transcript();

  // The same command appears before and after a change of state: /room fails until /join backstage
  // secret succeeds, and the two failed joins before that must not have entered a room. /say is
  // first refused for want of a room, then for want of listeners.
  const std::vector<Exchange> afterLogin = {
      {"/login clipper", "<< login failed: error 15 (already logged in)"},
      {"/room", "<< myRoom failed: error -4 (not in a room)"},
      {"/say anyone?", "<< roomMsg failed: error -4 (not in a room)"},
      {"/join nowhere", "<< roomLogin failed: error 21 (no such room or wrong password)"},
      {"/join backstage wrong", "<< roomLogin failed: error 21 (no such room or wrong password)"},
      {"/join backstage secret", "<< roomLogin ok"},
      {"/room", "<< your room: backstage"},
      {"/users", "<< users (1): clipper"},
      {"/say anyone?", "<< roomMsg failed: error 42 (nobody else in the room)"},
      {"/msg nobody hello", "<< userMsg failed: error 33 (no such user)"},
      {"/ECHO a < b & \"c\"", "<< echo: a < b & \"c\""},
      {"/xml <protocol><echo sid=\"x\"><data>one <b>two</b></data></echo></protocol>", "<< echo: one <b>two</b>"},
      {"/xml <protocol><nonsense/></protocol>", "<< error -2 (unknown action)"},
      // The private backstage is not listed.
      {"/rooms", "<< rooms (2):"},
      {"", "     lobby [general] Chat & more (en)"},
      {"", "     games [games]"},
      {"/frobnicate", "unknown command /frobnicate"},
      {"", "  /join ROOM [PASSWORD]            enter a room"},
      {"/msg wired", "usage: /msg NICK TEXT"},
  };
  for (const auto& [input, expected] : afterLogin) {
    cli.write(input + "\n");
    EXPECT_TRUE(cli.waitForLine(expected)) << input << "\n" << cli.transcript();
  }
  cli.write("/info\n");
  // Times and the message limit differ from run to run, so only their form is checked; name and
  // versions are fixed.
  EXPECT_TRUE(cli.waitForMatch("<< server: Parlotron - Basic 2\\.8\\.3\\.0, protocol 2\\.8, time [0-9-]+ [0-9:]+, "
                               "running since [0-9-]+ [0-9:]+, maxMsgLength [0-9]+"))
      << cli.transcript();
  // The server's stop reaches the client, which then ends by itself.
  server.stopSocketServer();
  EXPECT_TRUE(cli.waitForLine("<< the server disconnects you: server stopping (code 1)")) << cli.transcript();
  EXPECT_TRUE(cli.waitForLine("-- connection closed by the server")) << cli.transcript();
  // A stop announced by the server counts as a regular end, hence status 0 although the user did
  // not quit.
  EXPECT_EQ(cli.finish(/*closingInput=*/false), 0) << cli.transcript();
}

TEST_F(CliTest, EndOfInputDisconnectsAfterTheLastAnswers) {
  WireClient wire(server.port());
  wire.login("wired");
  wire.roomLogin("lobby");
  CliProcess cli(portArgs());
  // The whole script at once, its last line without a line break.
  cli.write("/login quiet\n/join lobby\n/users\n/say bye");
  // No /quit was written. The client must still run the unfinished last line, wait for its answers
  // and then disconnect by itself.
  cli.closeInput();
  EXPECT_EQ(wire.receiveUntil("action=\"roomMsg\""),
            "<received action=\"roomMsg\" sentFrom=\"quiet\"><data>bye</data></received>");
  EXPECT_EQ(wire.receiveUntil("action=\"disconnect\""), "<received action=\"disconnect\" sentFrom=\"quiet\"/>");
  EXPECT_EQ(cli.finish(), 0);
  // Each expected piece spans several lines, so it also checks that nothing is printed between
  // them. finish() has read the output to its end, which makes the transcript complete.
  EXPECT_THAT(cli.transcript(), HasSubstr("<< roomLogin ok\n<< users (2): wired, quiet\n"));
  EXPECT_THAT(cli.transcript(), HasSubstr("<< roomMsg ok\n<< disconnect ok\n<< the server closes the connection\n"
                                          "-- connection closed by the server\n"));
}

// The frames also show what the client fills in: /login with a nickname alone uses the domain
// demo, and sid counts the requests, 1 for the login and 2 for the quit.
TEST_F(CliTest, RawShowsFramesBothWays) {
  auto args = portArgs();
  args.push_back("--raw");
  CliProcess cli(args);
  cli.write("/login rawer\n");
  EXPECT_TRUE(cli.waitForLine(
      ">> <protocol><login nickName=\"rawer\" domainName=\"demo\" domainPassword=\"demo\" sid=\"1\"/></protocol>"))
      << cli.transcript();
  EXPECT_TRUE(cli.waitForMatch("<< <protocol><response action=\"login\" clientId=\"[0-9A-F-]{36}\" errorCode=\"0\" "
                               "sid=\"1\"/></protocol>"))
      << cli.transcript();
  cli.write("/quit\n");
  EXPECT_TRUE(cli.waitForLine("<< <protocol><response action=\"disconnect\" errorCode=\"0\" sid=\"2\"/></protocol>"))
      << cli.transcript();
  EXPECT_EQ(cli.finish(), 0) << cli.transcript();
}

TEST(CliStartTest, RefusedConnectionsAndBadArgumentsEndWithAMessage) {
  // A bound port that is not listening refuses connections.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which lets the system choose a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Reads back the port chosen. The socket stays bound until all cases have run, so that no other
  // program can start listening there meanwhile.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string closedPort = std::to_string(ntohs(addr.sin_port));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstLine;
  };
  // Status 1 stands for a connection that failed, 2 for arguments refused. Port 0, a number with a
  // letter after it, an option without its value and an unknown option all belong to the second
  // kind.
  const std::vector<Case> cases = {
      {{"--port", closedPort}, 1, "parlo-cli: cannot connect to 127.0.0.1:" + closedPort + ": Connection refused"},
      {{"--port", "0"}, 2, "parlo-cli: bad argument --port"},
      {{"--port", "9x"}, 2, "parlo-cli: bad argument --port"},
      {{"--wait"}, 2, "parlo-cli: bad argument --wait"},
      {{"--colour"}, 2, "parlo-cli: bad argument --colour"},
  };
  for (const auto& c : cases) {
    CliProcess cli(c.args);
    EXPECT_EQ(cli.finish(), c.status) << cli.transcript();
    // Only the first line is compared, so more text may follow it. Output without any line break
    // is compared whole, as substr() then gets npos for its length.
    EXPECT_EQ(cli.transcript().substr(0, cli.transcript().find('\n')), c.firstLine);
  }
  ::close(fd);
}

const char* const kAdminConfig =
    R"(<adminConfig><admins><admin user="boss" password="bosspass1"/></admins></adminConfig>)";

TEST(CliAdminTest, AdministratorCommandsAndAPasswordThatNeverShows) {
  TestServer server{makeConfig(standardDomains()), "", {}, {{"admin.config", kAdminConfig}}};
  const std::vector<std::string> port = {"--port", std::to_string(server.port())};
  WireClient wire(server.port());
  wire.login("wired");
  wire.roomLogin("lobby");

  // The password is the line after /admin when the input is no terminal.
  CliProcess wrong(port);
  wrong.write("/admin boss\nnotthepass\n");
  EXPECT_TRUE(wrong.waitForLine("<< adminLogin failed: error 1001 (no such administrator account)"))
      << wrong.transcript();
  // A refused administrator login is no reason for an error status: the client goes on to the end
  // of its input and leaves normally.
  EXPECT_EQ(wrong.finish(), 0);

  auto rawArgs = port;
  rawArgs.push_back("--raw");
  CliProcess cli(rawArgs);
  cli.write("/admin boss\nbosspass1\n");
  EXPECT_TRUE(cli.waitForLine(">> <protocol><adminLogin user=\"boss\" password=\"***\" sid=\"1\"/></protocol>"))
      << cli.transcript();
  EXPECT_TRUE(cli.waitForMatch("<< <protocol><response action=\"adminLogin\" clientId=\"[0-9A-F-]{36}\" "
                               "errorCode=\"0\" sid=\"1\"/></protocol>"))
      << cli.transcript();
  EXPECT_EQ(cli.finish(), 0);
  // Looking for a fragment catches a password shown in part as well. Both clients have finished,
  // so nothing can be printed after this check.
  EXPECT_THAT(cli.transcript() + wrong.transcript(), ::testing::Not(HasSubstr("pass1")));

  CliProcess admin(port);
  admin.write("/admin boss\nbosspass1\n");
  ASSERT_TRUE(admin.waitForMatch("<< adminLogin ok \\(clientId [0-9A-F-]{36}\\)")) << admin.transcript();
  // /arooms names backstage, the private room that /rooms leaves out for ordinary users. /ausers
  // expects wired in lobby because the wire client joined at the start of the test, and does not
  // count the administrator.
  const std::vector<Exchange> exchanges = {
      {"/adomains", "<< domains (2): demo, other"},
      {"/arooms demo", "<< rooms (3): lobby, games, backstage"},
      {"/avars demo lobby", "<< variables (1): topic"},
      {"/ausers demo", "<< users (1): wired in lobby"},
      {"/avars demo", "usage: /avars DOMAIN ROOM"},
      {"/amsg room", "usage: /amsg all TEXT | /amsg domain|room|user NAME TEXT"},
      {"/amsg user wired hello & welcome", "<< adminMsg ok"},
      {"/aban nobody", "<< adminBan failed: error 1021 (no such user)"},
      {"/arestart soon", "usage: /arestart [SECONDS]"},
  };
  for (const auto& [input, expected] : exchanges) {
    admin.write(input + "\n");
    EXPECT_TRUE(admin.waitForLine(expected)) << input << "\n" << admin.transcript();
  }
  // The text was typed with a bare & and arrives escaped, just as room messages do.
  EXPECT_EQ(wire.receiveUntil("action=\"adminMsg\""),
            "<received action=\"adminMsg\" sentFrom=\"admin\"><data>hello &amp; welcome</data></received>");
  admin.write("/ainfo\n");
  EXPECT_TRUE(admin.waitForMatch("<< server: [0-9]+ connection threads, [0-9]+ KiB in memory")) << admin.transcript();
  admin.write("/aban wired go away\n");
  EXPECT_TRUE(admin.waitForLine("<< adminBan ok")) << admin.transcript();
  // This has to come before the restart below, which ends the wire client's server.
  EXPECT_EQ(wire.receiveUntil("action=\"adminBan\""),
            "<received action=\"adminBan\" sentFrom=\"admin\">go away</received>");

  // A restart stops the socket server: its stop notice is a clean end.
  admin.write("/arestart 0\n");
  EXPECT_TRUE(admin.waitForLine("<< adminRestart ok")) << admin.transcript();
  EXPECT_TRUE(admin.waitForLine("<< the server disconnects you: server stopping (code 1)")) << admin.transcript();
  EXPECT_EQ(admin.finish(/*closingInput=*/false), 0) << admin.transcript();
}

TEST(CliXtraTest, CallsAPlugInFunction) {
  std::string config = makeConfig(standardDomains());
  // Puts `text` in front of the first place where `before` occurs. It must occur: find() would
  // otherwise return npos, and insert() throws for a position past the end.
  auto insert = [&](const std::string& before, const std::string& text) {
    config.insert(config.find(before), text);
  };
  insert("<domains>", "<xtras><xtra name=\"calc\" file=\"calc.so\"/></xtras>\n    ");
  insert(" maxUsers=\"0\" maxRooms=\"10\"", " xtras=\"calc\"");
  TestServer server{config};
  // The home folder belongs to the server, so the plug-in can be copied only once the server
  // exists, but it has to be there before the first /xtra call below.
  std::filesystem::create_directories(server.home().path() / "xtras");
  std::filesystem::copy_file(std::filesystem::path(PARLO_PLUGIN_DIR) / "calc.so",
                             server.home().path() / "xtras" / "calc.so");
  CliProcess cli({"--port", std::to_string(server.port())});
  cli.write("/login adder\n");
  ASSERT_TRUE(cli.waitForMatch(kLoginOk)) << cli.transcript();
  // The parameter is everything after the function name, blanks included, as the echo of "fish &
  // chips" shows. A missing function and a missing plug-in give different errors.
  const std::vector<Exchange> exchanges = {
      {"/xtra calc add <args a=\"2\" b=\"40\"/>", "<< xtra calc.add: 42"},
      {"/xtra calc echo fish & chips", "<< xtra calc.echo: fish & chips"},
      {"/xtra calc nosuch", "<< xtra failed: error 505 (plug-in has no such function)"},
      {"/xtra chess move e4", "<< xtra failed: error 501 (no such plug-in)"},
      {"/xtra calc", "usage: /xtra NAME FUNCTION [PARAM]"},
  };
  for (const auto& [input, expected] : exchanges) {
    cli.write(input + "\n");
    EXPECT_TRUE(cli.waitForLine(expected)) << input << "\n" << cli.transcript();
  }
  EXPECT_EQ(cli.finish(), 0) << cli.transcript();
}

// A one-connection server that does something rude to its client.
class RudeServer {
 public:
  // closeSilently ends the TCP connection in the regular way, which the client reads as an end of
  // file; reset makes its read or write fail with an error.
  enum class Rudeness { closeSilently, reset };
  // The socket listens before the constructor returns. A client may therefore connect at once,
  // even if the thread has not reached accept4() yet: the connection waits in the backlog.
  explicit RudeServer(Rudeness rudeness) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 1);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, rudeness] {
      // Blocks until a client connects or the destructor shuts the listening socket down, which
      // makes it fail.
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Wait for the client's first message, then leave.
      char buffer[256];
      // The buffer holds the whole login, about 100 bytes. Linux answers a close with unread data
      // by a reset, so leaving some unread would turn closeSilently into the other case.
      [[maybe_unused]] ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (rudeness == Rudeness::reset) {
        // Lingering switched on with a time of zero makes close() drop the connection with a reset
        // instead of ending it in order.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      ::close(fd);
    });
  }
  // The shutdown wakes the thread if no client ever came; without it the join would wait forever.
  ~RudeServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    // The descriptor is closed only after the join, so the thread cannot end up using a number
    // that has been given to something else.
    thread_.join();
    ::close(listenFd_);
  }
  uint16_t port() const { return port_; }

 private:
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(CliEndTest, ABrokenOrRefusedConnectionEndsWithStatusOne) {
  struct Case {
    RudeServer::Rudeness rudeness;
    // After a reset the client may notice it while reading or while sending, depending on timing,
    // so the pattern for that case accepts either message.
    std::string lastLinePattern;
  } cases[] = {
      {RudeServer::Rudeness::closeSilently, "-- connection lost: the server closed it without a disconnect notice"},
      {RudeServer::Rudeness::reset, "-- (connection lost: Connection reset by peer|cannot send: .*)"},
  };
  for (const auto& c : cases) {
    RudeServer rude(c.rudeness);
    CliProcess cli({"--port", std::to_string(rude.port())});
    cli.write("/login somebody\n");
    EXPECT_TRUE(cli.waitForMatch(c.lastLinePattern)) << cli.transcript();
    EXPECT_EQ(cli.finish(), 1) << cli.transcript();
  }

  // Turned away at admission: too many connections.
  TestServer full{makeConfig(standardDomains(), "maxUsers=\"1\"")};
  // Takes the only place there is, so this login has to be over before the client below is
  // started.
  WireClient first(full.port());
  first.login("first");
  CliProcess cli({"--port", std::to_string(full.port())});
  EXPECT_TRUE(cli.waitForLine("<< the server disconnects you: too many connections (code 2)")) << cli.transcript();
  EXPECT_TRUE(cli.waitForLine("-- the server refused the connection")) << cli.transcript();
  // A disconnect notice alone does not decide the status: the stop of a server ends with 0
  // elsewhere in these tests, a refusal at admission with 1.
  EXPECT_EQ(cli.finish(), 1) << cli.transcript();
}

// A folder of its own for one test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the final name over the six X characters, so it needs a writable string that
    // ends in them.
    std::string name = (std::filesystem::temp_directory_path() / "parlo-cli-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~ScratchFolder() {
    // With an error_code remove_all reports failures there instead of throwing, which a destructor
    // must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// parlo-cli on a terminal of its own (a pseudo-terminal), as a person runs it.
class TerminalCli {
 public:
  explicit TerminalCli(uint16_t port) {
    // Both strings are built before the fork, so that the child has little to do before its exec.
    // If other threads run in this process, they do not exist in the child, and locks they held
    // would stay locked there.
    const std::string path = cliPath();
    const std::string portText = std::to_string(port);
    // The child gets the new terminal as its input, output and controlling terminal, so keys such
    // as Ctrl-C act on it. This process keeps the other side in terminal_.
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
    // If the exec fails, _exit leaves without running the test program's exit handlers or flushing
    // its buffers a second time.
    if (pid_ == 0) {
      ::setenv("HOME", home_.path().c_str(), 1);  // its history goes there
      ::execl(path.c_str(), path.c_str(), "--port", portText.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TerminalCli() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(terminal_);
  }
  // Reads what the terminal shows until `text` is among it.
  bool showsSoon(const std::string& text) {
    // The search covers everything shown since the start, not just what is new. A text that has
    // appeared before is found at once, so wait for one that the step in question is the first to
    // show.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (screen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{terminal_, POLLIN, 0};
      // Short polls let the loop look at the deadline ten times a second even when the terminal
      // stays silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t n = ::read(terminal_, buffer, sizeof buffer);
      // On Linux the read fails once the client has closed its side of the terminal. What was read
      // before still counts, so the text is looked for once more below.
      if (n <= 0) break;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    return screen_.find(text) != std::string::npos;
  }
  void type(const std::string& text) { EXPECT_EQ(::write(terminal_, text.data(), text.size()), ssize_t(text.size())); }
  // The settings belong to the terminal and not to the process, so they can be asked for from this
  // side, even after the client has ended.
  bool echoing() const {
    termios settings{};
    return ::tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }
  // The raw wait status once the client has ended.
  int wait() {
    // The status is handed on undecoded because one test expects an exit and another a death by
    // signal.
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Everything the terminal showed, the echo of typed lines included.
  const std::string& screen() const { return screen_; }

 private:
  // The destructor kills and reaps the client in its body, before any member is destroyed, so the
  // folder is removed when the client can no longer write to it.
  ScratchFolder home_;
  pid_t pid_ = -1;
  int terminal_ = -1;
  std::string screen_;
};

TEST(CliTerminalTest, ThePasswordIsAskedForWithoutEcho) {
  TestServer server{makeConfig(standardDomains()), "", {}, {{"admin.config", kAdminConfig}}};
  TerminalCli cli(server.port());
  EXPECT_TRUE(cli.showsSoon("/help lists the commands")) << cli.screen();
  cli.type("/admin boss\n");
  EXPECT_TRUE(cli.showsSoon("password for boss: ")) << cli.screen();
  // Typed only after the prompt has appeared: before that the echo may still be on, and the
  // terminal itself would show the password.
  cli.type("bosspass1\n");
  EXPECT_TRUE(cli.showsSoon("<< adminLogin ok")) << cli.screen();
  cli.type("/adomains\n");  // echoed again once the password is read
  EXPECT_TRUE(cli.showsSoon("<< domains (2): demo, other")) << cli.screen();
  // The command appears on the screen only through the echo, so this shows that echoing was
  // switched back on.
  EXPECT_THAT(cli.screen(), HasSubstr("/adomains"));
  EXPECT_THAT(cli.screen(), ::testing::Not(HasSubstr("bosspass1")));
  cli.type("/quit\n");
  EXPECT_TRUE(cli.showsSoon("-- connection closed by the server")) << cli.screen();
  int status = cli.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cli.screen();
}

TEST(CliTerminalTest, CtrlCAtThePasswordPromptGivesTheEchoBack) {
  TestServer server{makeConfig(standardDomains()), "", {}, {{"admin.config", kAdminConfig}}};
  TerminalCli cli(server.port());
  ASSERT_TRUE(cli.showsSoon("/help lists the commands")) << cli.screen();
  cli.type("/admin boss\n");
  ASSERT_TRUE(cli.showsSoon("password for boss: ")) << cli.screen();
  // Checked while the prompt waits, so that the check at the end proves a change and not a setting
  // that was never touched.
  EXPECT_FALSE(cli.echoing());
  cli.type("\x03");  // Ctrl-C
  int status = cli.wait();
  // The client has to die of the signal itself, not exit with a status of its own, and yet restore
  // the terminal first.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << cli.screen();
  EXPECT_TRUE(cli.echoing());
}

// parlo-cli in a tmux window, as a person sees it: tmux keeps the screen, so
// a test reads exactly what is shown where, and types keys as a person does.
class TmuxCli {
 public:
  // All commands go to tmux in one call, with remain-on-exit set before the window is made, so
  // that it already holds for a client that ends at once. The window is 100 columns by 20 rows;
  // longer lines would wrap and no longer match as one row.
  TmuxCli(uint16_t port, const std::filesystem::path& home)
      : socket_("parlo-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(port)) {
    // The window stays when parlo-cli ends, so that its last lines can be read.
    tmux({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d", "-x", "100",
          "-y", "20", "env", "HOME=" + home.string(), cliPath(), "--port", std::to_string(port)});
  }
  ~TmuxCli() { tmux({"kill-server"}); }

  // The screen's lines, trailing blanks and empty lines at the end dropped.
  std::vector<std::string> screen() {
    std::vector<std::string> lines;
    std::string shown = tmux({"capture-pane", "-p"});
    for (size_t start = 0, nl; start < shown.size(); start = nl + 1) {
      nl = shown.find('\n', start);
      if (nl == std::string::npos) nl = shown.size();
      std::string line = shown.substr(start, nl - start);
      // For a line of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole line
      // goes. In the prompt "parlo> " the last non-blank is at index 5, and erasing from 6 leaves
      // "parlo>".
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  // Waits until some line of the screen satisfies `wanted`.
  bool showsSoon(const std::function<bool(const std::vector<std::string>&)>& wanted) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Each round captures the screen anew, and `wanted` sees all lines of one capture, so it can
    // check how rows stand to each other.
    while (!wanted(screen())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // `line` is compared with trimmed rows, so it must not end in a blank.
  bool showsLine(const std::string& line) {
    return showsSoon([&](const auto& lines) { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  // Keys by tmux's names ("Enter", "C-l"), or text typed as it stands.
  void keys(const std::string& names) { tmux({"send-keys", names}); }
  // The -l flag makes tmux take the text literally; without it a word such as Enter would be
  // pressed as a key.
  void type(const std::string& text) { tmux({"send-keys", "-l", text}); }
  // Takes a fresh capture, which may already differ from the one a failed check saw.
  std::string shown() {
    std::string all;
    for (const auto& line : screen()) all += line + "\n";
    return all;
  }

 private:
  std::string tmux(std::vector<std::string> args) {
    // A socket name of its own keeps this tmux apart from one the user is running, and the empty
    // configuration file keeps personal settings from changing keys or screen.
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    ChildProcess tool("/usr/bin/env", args);
    tool.wait();
    return tool.output();
  }

  // Made from the process id and the port, so it differs between test runs going on at the same
  // time. Two objects for the same server port share the name and must not exist together.
  const std::string socket_;
};

// How many rows of the screen show exactly `line`.
size_t rowsShowing(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

bool lastRowIs(const std::vector<std::string>& lines, const std::string& line) {
  return !lines.empty() && lines.back() == line;
}

TEST(CliTerminalTest, IncomingLinesLeaveTheTypedLineAndHistoryIsKept) {
  TestServer server{makeConfig(standardDomains())};
  ScratchFolder home;
  WireClient wire(server.port());
  wire.login("wired");
  wire.roomLogin("lobby");
  {
    // The block ends this tmux server before the client is started again below, which uses the
    // same port and so the same socket name.
    TmuxCli cli(server.port(), home.path());
    // The prompt (its blank trimmed by the screen reading).
    ASSERT_TRUE(cli.showsSoon([](const auto& lines) { return lastRowIs(lines, "parlo>"); })) << cli.shown();
    cli.type("/login typist");
    cli.keys("Enter");
    cli.type("/join lobby");
    cli.keys("Enter");
    ASSERT_TRUE(cli.showsLine("<< roomLogin ok")) << cli.shown();
    EXPECT_EQ(wire.receiveBody(),
              "<received action=\"roomLogin\" sentFrom=\"typist\"><data room=\"lobby\"/></received>");
    // An answer right after Enter: the line sent shows once, an empty
    // prompt follows.
    EXPECT_EQ(rowsShowing(cli.screen(), "parlo> /join lobby"), 1u) << cli.shown();
    EXPECT_TRUE(cli.showsSoon([](const auto& lines) { return lastRowIs(lines, "parlo>"); })) << cli.shown();

    // Half a line typed, a room message arrives: it shows above the line,
    // which stays as typed, and the line goes on from there.
    cli.type("half a");
    ASSERT_TRUE(cli.showsSoon([](const auto& lines) { return lastRowIs(lines, "parlo> half a"); })) << cli.shown();
    wire.send(wrap("<roomMsg sid=\"1\"><data>interrupting</data></roomMsg>"));
    EXPECT_EQ(wire.receiveUntil("<received action=\"roomMsg\""),
              "<received action=\"roomMsg\" sentFrom=\"wired\"><data>interrupting</data></received>");
    // Both rows are checked in one capture: the message has to stand directly above the line being
    // typed, not just somewhere on the screen.
    ASSERT_TRUE(cli.showsSoon([](const auto& lines) {
      return lines.size() >= 2 && lines[lines.size() - 2] == "<< roomMsg from wired: interrupting" &&
             lastRowIs(lines, "parlo> half a");
    })) << cli.shown();
    // Ctrl-L clears the screen, draws the line again and is no part of it.
    cli.keys("C-l");
    // Comparing the whole screen shows that the old lines are gone and that Ctrl-L left no
    // character in the line.
    EXPECT_TRUE(cli.showsSoon([](const auto& lines) { return lines == std::vector<std::string>{"parlo> half a"}; }))
        << cli.shown();
    cli.type(" line");
    cli.keys("Enter");
    EXPECT_EQ(wire.receiveUntil("<received action=\"roomMsg\""),
              "<received action=\"roomMsg\" sentFrom=\"typist\"><data>half a line</data></received>");
    EXPECT_TRUE(cli.showsLine("<< roomMsg from typist: half a line")) << cli.shown();
    EXPECT_TRUE(cli.showsLine("<< roomMsg ok")) << cli.shown();
    EXPECT_EQ(rowsShowing(cli.screen(), "parlo> half a line"), 1u) << cli.shown();

    // Up recalls the line before.
    cli.keys("Up");
    ASSERT_TRUE(cli.showsSoon([](const auto& lines) { return lastRowIs(lines, "parlo> half a line"); }))
        << cli.shown();
    // Ctrl-U empties the recalled line; without it the text sent would be "half a line/quit", a
    // message to the room.
    cli.keys("C-u");
    cli.type("/quit");
    cli.keys("Enter");
    // Waits for the client to end by itself, because leaving the block kills the tmux server and
    // with it a client still running.
    EXPECT_TRUE(cli.showsLine("-- connection closed by the server")) << cli.shown();
  }

  // The history file holds the lines typed, readable by its owner only.
  std::filesystem::path history = home.path() / ".parlo_cli_history";
  std::ifstream in(history);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Single words are looked for, so the checks do not depend on how the history file writes the
  // blanks between them.
  EXPECT_THAT(saved, HasSubstr("lobby"));
  EXPECT_THAT(saved, HasSubstr("half"));
  EXPECT_THAT(saved, HasSubstr("/quit"));
  // The mask leaves the permission bits for owner, group and others. Reading and writing for the
  // owner and nothing else is mode 0600.
  EXPECT_EQ(std::filesystem::status(history).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // parlo-cli started again: Up goes back through the lines of before.
  TmuxCli again(server.port(), home.path());
  ASSERT_TRUE(again.showsSoon([](const auto& lines) { return lastRowIs(lines, "parlo>"); })) << again.shown();
  // The newest entry is /quit, so the first Up shows that and the second the line sent before it.
  // The recalled line that Ctrl-U erased was never entered and adds no entry.
  again.keys("Up");
  again.keys("Up");
  EXPECT_TRUE(again.showsSoon([](const auto& lines) { return lastRowIs(lines, "parlo> half a line"); }))
      << again.shown();
}

}  // namespace
}  // namespace parlo::test
