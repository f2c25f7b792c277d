#pragma once
// Turns the lines a person types into protocol messages. Not thread safe: one
// per session.
#include <string>
#include <string_view>

namespace parlo::cli {

// What one input line asks for.
struct CliCommand {
  enum class Kind {
    nothing,  // an empty line
    send,     // send `message`
    quit,     // send `message` (the disconnect action) and read no more input
    show,     // show `text` here; nothing goes to the server
    askPassword,  // read a password (the next line) for the administrator `text`
  };
  Kind kind = Kind::nothing;
  std::string message;  // a whole protocol message, without the terminating NUL
  std::string text;     // for `show`, one or more lines without a final line break
};

class CommandTranslator {
 public:
  // One line without its line break. A line not starting with "/" is said to
  // the room; "//" says the rest with one slash less. Every message sent gets
  // the next sid: 1, 2, 3, ... (a `/xml` message is sent as typed and takes none).
  CliCommand translate(std::string_view line);

  // The administrator login, once the password of `/admin USER` has been read.
  CliCommand adminLogin(std::string_view user, std::string_view password);

  // The command list that /help shows.
  static const std::string& helpText();

 private:
  std::string nextSid();
  // The administrator commands; `nothing` when `name` is none of them.
  CliCommand translateAdmin(const std::string& name, std::string_view rest);

  int lastSid_ = 0;
};

}  // namespace parlo::cli
