/*
 * Turns one typed line into a message for the server, a text to show, a request for a password or
 * the order to quit. A line is first sorted into room talk or a slash command; the command's name
 * is then cut off, lower-cased and compared with the known names, the administrator ones being
 * tried in a helper that reports no match with the kind `nothing`. Arguments are checked before a
 * message is built, so a usage text uses up no sid. The sid counter is the only state kept between
 * lines, and the password login draws on it too.
 */
#include "cli/CommandTranslator.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <vector>

#include "xml/XmlEscape.h"

namespace parlo::cli {
namespace {

using xml::escape;

// Only space and tab separate words; any other character, a control character included, stays part
// of the word.
constexpr std::string_view kBlanks = " \t";

// Text made up of blanks alone gives an empty view, which callers use as their test for "nothing
// left". Blanks at the end are kept.
std::string_view trimStart(std::string_view text) {
  size_t start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Takes the first word off `text` and returns it; `text` keeps the rest,
// blanks at its start removed.
std::string_view takeWord(std::string_view& text) {
  // With "  bob hi  there" the word is "bob" and `text` becomes "hi  there": blanks inside and
  // after the rest survive, which free text such as a message needs.
  text = trimStart(text);
  // Without a further blank the search gives npos; the cap to the size makes the last word run to
  // the end and leaves `text` empty.
  size_t end = std::min(text.find_first_of(kBlanks), text.size());
  std::string_view word = text.substr(0, end);
  text = trimStart(text.substr(end));
  return word;
}

// The views point into the caller's line and are good only as long as it lives. No entry is ever
// empty, so the callers need to check just the count.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  while (!(text = trimStart(text)).empty()) out.push_back(takeWord(text));
  return out;
}

// `body` goes in as it is, so whatever came from the user must be escaped before it gets here.
std::string wrap(const std::string& body) { return "<protocol>" + body + "</protocol>"; }

std::string dataElement(std::string_view text) { return "<data>" + escape(text) + "</data>"; }

CliCommand send(std::string message) { return {CliCommand::Kind::send, std::move(message), {}}; }
CliCommand show(std::string text) { return {CliCommand::Kind::show, {}, std::move(text)}; }
// A usage text is of kind `show`, not `nothing`; that is how a known administrator command with
// bad arguments stops the search in translate().
CliCommand usage(std::string_view synopsis) { return show("usage: " + std::string(synopsis)); }

}  // namespace

const std::string& CommandTranslator::helpText() {
  // Built on the first call and kept until the program ends, so the returned reference stays good.
  static const std::string text =
      "commands:\n"
      "  /login NICK [DOMAIN] [PASSWORD]  log in (domain and password default to demo)\n"
      "  /join ROOM [PASSWORD]            enter a room\n"
      "  /say TEXT                        say TEXT to your room (so does any line not starting with /)\n"
      "  /msg NICK TEXT                   send TEXT to one user\n"
      "  /users                           list the users in your room\n"
      "  /rooms                           list the rooms of your domain\n"
      "  /room                            show which room you are in\n"
      "  /info                            show the server's information\n"
      "  /echo TEXT                       have the server send TEXT back\n"
      "  /xtra NAME FUNCTION [PARAM]      call FUNCTION of the plug-in NAME; PARAM is text, or XML when it\n"
      "                                   starts with <\n"
      "  /xml RAW                         send RAW as it is, e.g. /xml <protocol><echo><data/></echo></protocol>\n"
      "  /quit                            disconnect and end\n"
      "  /help                            show this list\n"
      "administrator commands:\n"
      "  /admin USER                      log in as an administrator (instead of /login); the password is\n"
      "                                   asked for next\n"
      "  /ainfo                           the server's connection threads and memory\n"
      "  /adomains                        list the domains\n"
      "  /arooms DOMAIN                   list every room of a domain, private ones included\n"
      "  /avars DOMAIN ROOM               list the variables of a room\n"
      "  /ausers [DOMAIN [ROOM]]          list the users, of one domain or room\n"
      "  /amsg all TEXT                   send TEXT to everybody\n"
      "  /amsg domain|room|user NAME TEXT send TEXT to a domain, a room (of any domain) or a user\n"
      "  /aban NICK [REASON]              disconnect NICK and refuse its address until the next restart\n"
      "  /arestart [SECONDS]              restart the socket server after SECONDS (default 0)\n"
      "a line starting with // says the rest with one slash less";
  return text;
}

// Counts up before use, so the first message gets 1. Call it once for each message built, and
// after the argument checks, or numbers would be skipped.
std::string CommandTranslator::nextSid() { return std::to_string(++lastSid_); }

// The sid is taken here, not when the password was asked for. The password comes as a whole line
// and is not split, so blanks in it count, and an empty one is sent too.
CliCommand CommandTranslator::adminLogin(std::string_view user, std::string_view password) {
  return send(wrap("<adminLogin user=\"" + escape(user) + "\" password=\"" + escape(password) + "\" sid=\"" +
                   nextSid() + "\"/>"));
}

// `name` must already be lower case. `rest` is a copy of the view, so words taken off it here
// leave the caller's own `rest` whole when the answer is `nothing`.
CliCommand CommandTranslator::translateAdmin(const std::string& name, std::string_view rest) {
  // An action element with the attributes given (values escaped) and an
  // optional data element.
  auto action = [&](std::string_view element, std::initializer_list<std::pair<std::string_view, std::string_view>> attrs,
                    std::optional<std::string_view> data = std::nullopt) {
    std::string body = "<" + std::string(element);
    for (const auto& [key, value] : attrs) body += " " + std::string(key) + "=\"" + escape(value) + "\"";
    body += " sid=\"" + nextSid() + "\"";
    // An absent `data` closes the element at once, while an empty but present one still gives an
    // empty data element. /ainfo takes the first way, /aban without a reason the second.
    body += data ? ">" + dataElement(*data) + "</" + std::string(element) + ">" : "/>";
    return send(wrap(body));
  };
  if (name == "admin") {
    auto args = words(rest);
    if (args.size() != 1) return usage("/admin USER");
    // Nothing is sent yet: the user name travels in `text`, and the session hands it back to
    // adminLogin() with the next line.
    return {CliCommand::Kind::askPassword, {}, std::string(args[0])};
  }
  if (name == "ainfo") return action("adminInfo", {});
  if (name == "adomains") return action("adminDomainList", {});
  if (name == "arooms") {
    auto args = words(rest);
    if (args.size() != 1) return usage("/arooms DOMAIN");
    return action("adminRoomList", {{"domain", args[0]}});
  }
  if (name == "avars") {
    auto args = words(rest);
    if (args.size() != 2) return usage("/avars DOMAIN ROOM");
    return action("adminVariableList", {{"domain", args[0]}, {"room", args[1]}});
  }
  if (name == "ausers") {
    auto args = words(rest);
    if (args.size() > 2) return usage("/ausers [DOMAIN [ROOM]]");
    // Both attributes are sent even when left out by the user, then with empty values. A room can
    // be given only after its domain.
    return action("adminUserList", {{"domain", args.size() > 0 ? args[0] : ""}, {"room", args.size() > 1 ? args[1] : ""}});
  }
  if (name == "amsg") {
    std::string_view who = takeWord(rest);
    // "all" has no name after it: "all hi" leaves "hi" as the text, while "room lobby hi" gives
    // `who` "room", `sendTo` "lobby" and the text "hi". Other values of `who` are passed on
    // without a check against the list in the usage text.
    std::string_view sendTo = who == "all" ? std::string_view() : takeWord(rest);
    if (who.empty() || (who != "all" && sendTo.empty()) || rest.empty())
      return usage("/amsg all TEXT | /amsg domain|room|user NAME TEXT");
    return action("adminMsg", {{"who", who}, {"sendTo", sendTo}}, rest);
  }
  if (name == "aban") {
    std::string_view nick = takeWord(rest);
    if (nick.empty()) return usage("/aban NICK [REASON]");
    return action("adminBan", {{"sendTo", nick}}, rest);
  }
  if (name == "arestart") {
    auto args = words(rest);
    std::string_view seconds = args.empty() ? "0" : args[0];
    // Digits alone pass, so "-5" and "1.5" show the usage. The cast to unsigned char matters
    // because isdigit() is undefined for negative values.
    bool number = args.size() <= 1 && !seconds.empty() &&
                  std::all_of(seconds.begin(), seconds.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!number) return usage("/arestart [SECONDS]");
    return action("adminRestart", {{"time", seconds}});
  }
  return {};
}

CliCommand CommandTranslator::translate(std::string_view line) {
  // Besides skipping blank lines, this makes sure that front() below has a character to look at.
  if (trimStart(line).empty()) return {};
  // The slash must be the very first character: " /quit" with a blank before it is said to the
  // room, blank included.
  if (line.front() != '/' || line.starts_with("//")) {
    // Drops one slash, so "//help" is said as "/help".
    if (line.front() == '/') line.remove_prefix(1);
    return send(wrap("<roomMsg sid=\"" + nextSid() + "\">" + dataElement(line) + "</roomMsg>"));
  }

  std::string_view rest = line.substr(1);
  // Blanks after the slash are skipped, so "/ join lobby" works like "/join lobby". A lone "/"
  // gives an empty name and ends at the unknown command text.
  std::string name(takeWord(rest));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });

  if (name == "login") {
    auto args = words(rest);
    // Words are split at blanks, so a password with a blank in it counts as a fourth word and
    // shows the usage.
    if (args.empty() || args.size() > 3) return usage("/login NICK [DOMAIN] [PASSWORD]");
    // "/login anna" goes out with "demo" for both domain and password; "/login anna chess"
    // replaces just the domain.
    std::string_view domain = args.size() > 1 ? args[1] : "demo";
    std::string_view password = args.size() > 2 ? args[2] : "demo";
    return send(wrap("<login nickName=\"" + escape(args[0]) + "\" domainName=\"" + escape(domain) +
                     "\" domainPassword=\"" + escape(password) + "\" sid=\"" + nextSid() + "\"/>"));
  }
  if (name == "join") {
    auto args = words(rest);
    if (args.empty() || args.size() > 2) return usage("/join ROOM [PASSWORD]");
    std::string_view password = args.size() > 1 ? args[1] : "";
    return send(wrap("<roomLogin room=\"" + escape(args[0]) + "\" password=\"" + escape(password) + "\" sid=\"" +
                     nextSid() + "\"/>"));
  }
  if (name == "say") {
    // `rest` has lost its leading blanks, so "/say" followed by blanks alone shows the usage.
    if (rest.empty()) return usage("/say TEXT");
    return send(wrap("<roomMsg sid=\"" + nextSid() + "\">" + dataElement(rest) + "</roomMsg>"));
  }
  if (name == "msg") {
    std::string_view nick = takeWord(rest);
    if (nick.empty() || rest.empty()) return usage("/msg NICK TEXT");
    return send(wrap("<userMsg sendTo=\"" + escape(nick) + "\" type=\"chat\" sid=\"" + nextSid() + "\">" +
                     dataElement(rest) + "</userMsg>"));
  }
  if (name == "xtra") {
    std::string_view plugin = takeWord(rest);
    std::string_view function = takeWord(rest);
    if (plugin.empty() || function.empty()) return usage("/xtra NAME FUNCTION [PARAM]");
    // The parameter is the data element's first child: XML as typed, or text.
    std::string param = rest.starts_with("<") ? std::string(rest) : escape(rest);
    // `param` is put in without further escaping: typed XML must keep its tags, and plain text was
    // escaped above. "a < b" counts as text because it does not start with the bracket. A missing
    // parameter leaves the data element empty.
    return send(wrap("<xtra sid=\"" + nextSid() + "\"><data name=\"" + escape(plugin) + "\" function=\"" +
                     escape(function) + "\">" + param + "</data></xtra>"));
  }
  // Anything but `nothing` is final, usage texts and the password request included.
  if (CliCommand admin = translateAdmin(name, rest); admin.kind != CliCommand::Kind::nothing) return admin;
  if (name == "echo") return send(wrap("<echo sid=\"" + nextSid() + "\">" + dataElement(rest) + "</echo>"));
  if (name == "xml") {
    if (rest.empty()) return usage("/xml RAW");
    // Neither wrapped nor escaped, so the typed text must be a whole message by itself.
    return send(std::string(rest));
  }
  // The commands without arguments and the action each one sends.
  static const std::pair<std::string_view, std::string_view> kPlain[] = {
      {"users", "userList"}, {"rooms", "roomList"}, {"room", "myRoom"}, {"info", "serverInfo"}};
  // Words after these commands are ignored: "/users abc" still asks for the user list.
  for (const auto& [command, action] : kPlain)
    if (name == command) return send(wrap("<" + std::string(action) + " sid=\"" + nextSid() + "\"/>"));
  if (name == "quit") return {CliCommand::Kind::quit, wrap("<disconnect sid=\"" + nextSid() + "\"/>"), {}};
  if (name == "help") return show(helpText());
  return show("unknown command /" + name + "\n" + helpText());
}

}  // namespace parlo::cli
