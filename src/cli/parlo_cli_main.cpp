// parlo-cli: a small interactive client for trying a Parlo server by hand or
// from a script.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/CliSession.h"
#include "cli/LineEditor.h"
#include "cli/ServerConnection.h"

namespace {

constexpr const char* kUsage =
    "usage: parlo-cli [--host HOST] [--port PORT] [--raw] [--wait MS]\n"
    "  --host HOST  server to connect to (default 127.0.0.1)\n"
    "  --port PORT  its port (default 9339)\n"
    "  --raw        print every received frame as raw XML, and what is sent\n"
    "  --wait MS    when the input ends, keep listening MS milliseconds before\n"
    "               disconnecting (default 500)\n"
    "Commands are read from standard input, one a line; /help lists them.\n"
    "On a terminal lines can be edited, and earlier ones recalled with the\n"
    "arrow keys; they are kept in ~/.parlo_cli_history.\n"
    "Exit status: 0 after a clean end (/quit, end of input, the server's\n"
    "disconnect answer or stop notice), 1 when the connection cannot be made,\n"
    "is refused or breaks, 2 for a bad argument.\n";

// The whole text must be a number: from_chars stops at the x of 80x, end falls short and the
// result is false. value may be overwritten even then, as with 70000 for a port, so use it only
// after true.
bool parseNumber(std::string_view text, long long low, long long high, long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  long long port = 9339;
  parlo::cli::SessionOptions options;

  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option that comes last without its value fails its branch and ends up as a bad argument.
    const bool hasValue = i + 1 < argc;
    long long number = 0;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--host" && hasValue) {
      host = argv[++i];
    } else if (arg == "--port" && hasValue && parseNumber(argv[i + 1], 1, 65535, port)) {
      // The condition only peeks at argv[i + 1]; the step over it is taken here, or the value
      // would be read as the next option.
      ++i;
    } else if (arg == "--wait" && hasValue && parseNumber(argv[i + 1], 0, 24LL * 3600 * 1000, number)) {
      // At most one day, 86400000 ms.
      options.wait = std::chrono::milliseconds(number);
      ++i;
    } else {
      std::cerr << "parlo-cli: bad argument " << arg << "\n" << kUsage;
      return 2;
    }
  }

  // A closed connection or a reader that went away shows up as an error of
  // the write, not as a signal that ends the program.
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  // The cast loses nothing: port is 9339 or has passed the 1 to 65535 check.
  auto connection = parlo::cli::ServerConnection::open(host, static_cast<uint16_t>(port), error);
  if (!connection) {
    std::cerr << "parlo-cli: " << error << "\n";
    return 1;
  }
  std::cout << "-- connected to " << host << ":" << port << "; /help lists the commands" << std::endl;
  parlo::cli::CliSession session(*connection, options, std::cout);
  // Declared last, so it is destroyed first: the terminal gets its settings back before the
  // session and the connection go. It stays empty when input or output is not a terminal, and the
  // session then runs without an editor.
  std::optional<parlo::cli::LineEditor> editor;
  if (parlo::cli::LineEditor::fitsTerminal()) {
    editor.emplace("parlo> ", parlo::cli::LineEditor::defaultHistoryFile());
    session.useLineEditor(&*editor);
  }
  return session.run(STDIN_FILENO);
}
