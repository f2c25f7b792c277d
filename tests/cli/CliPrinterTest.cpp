// Received bytes into frames, and frames into the lines people read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/FrameSplitter.h"
#include "cli/MessagePrinter.h"

namespace parlo::cli {
namespace {

using namespace std::string_literals;

// Checks the receiving side of the client in its two stages. FrameSplitter takes bytes in whatever
// pieces they are read and cuts them at NUL characters into frames, keeping an unfinished rest
// between calls. describeFrame then turns one whole frame into the text people read: words for the
// answers and notices it knows, the frame itself for the others, with control characters escaped.
// MessagePrinter writes that text, or the raw frame, to a stream. The splitter tests use one
// sample stream cut at many places, the printer tests use tables of frame and expected line.
const std::string kStream =
    "<protocol><response action=\"login\" errorCode=\"12\" sid=\"1\"/></protocol>\0\r\n"
    "<protocol><received action=\"roomMsg\" sentFrom=\"bobby\"><data>a\r\nb</data></received></protocol>\0\r\n"
    "<cross-domain-policy>\r\n<allow-access-from domain=\"*\"/>\r\n</cross-domain-policy>\r\n\0"
    "<protocol><response errorCode=\"-1\"/></protocol>\0\r\n"s;
// The frames expected from kStream. The NUL and a CR LF right after it belong to no frame, but
// line breaks before the NUL do: the policy keeps its last CR LF. No CR LF follows the policy's
// NUL, so the splitter has to take that pair as optional.
const std::vector<std::string> kFrames = {
    "<protocol><response action=\"login\" errorCode=\"12\" sid=\"1\"/></protocol>",
    "<protocol><received action=\"roomMsg\" sentFrom=\"bobby\"><data>a\r\nb</data></received></protocol>",
    "<cross-domain-policy>\r\n<allow-access-from domain=\"*\"/>\r\n</cross-domain-policy>\r\n",
    "<protocol><response errorCode=\"-1\"/></protocol>",
};

TEST(FrameSplitterTest, FramesComeOutWhereverTheReadsSplitThem) {
  for (size_t first = 0; first <= kStream.size(); ++first) {
    // The first cut tries every position; the second moves in steps of 7 to keep the number of
    // runs down. Both may coincide or lie at either end, so empty pieces are fed as well, and some
    // cuts fall between a NUL, its CR and its LF.
    for (size_t second = first; second <= kStream.size(); second += 7) {
      // A splitter keeps its unfinished rest between calls, so each pair of cuts needs a new one.
      FrameSplitter splitter;
      std::vector<std::string> frames;
      // feed appends to the vector and leaves earlier frames in place, so after three calls it
      // holds the frames of the whole stream.
      splitter.feed(std::string_view(kStream).substr(0, first), frames);
      splitter.feed(std::string_view(kStream).substr(first, second - first), frames);
      splitter.feed(std::string_view(kStream).substr(second), frames);
      // ASSERT ends the test at the first bad pair of cuts, where EXPECT would repeat the failure
      // for a great many of them.
      ASSERT_EQ(frames, kFrames) << "split at " << first << " and " << second;
      // The stream ends with CR LF after the last NUL. Those two bytes must be dropped and not
      // kept as the start of a next frame.
      EXPECT_EQ(splitter.pending(), "");
    }
  }
}

TEST(FrameSplitterTest, PendingIsWhatCameAfterTheLastNul) {
  FrameSplitter splitter;
  std::vector<std::string> frames;
  // The s suffix is needed here and in kStream: it makes a string of the literal's full length,
  // while a plain literal would be read only up to its first NUL.
  splitter.feed("<protocol/>\0\r\n<proto"s, frames);
  EXPECT_EQ(frames, std::vector<std::string>{"<protocol/>"});
  EXPECT_EQ(splitter.pending(), "<proto");
}

// A frame without its NUL, and the complete text expected for it, which can run over several lines
// as in the room list.
struct Shown {
  std::string frame;
  std::string line;
};

std::string body(const std::string& inner) { return "<protocol>" + inner + "</protocol>"; }

TEST(MessagePrinterTest, KnownAnswersAndNoticesAreShownInWords) {
  // The action and errorCode choose the wording. Code 0 gives "ok" unless the action has a format
  // of its own, such as userList; another code gives "failed", with the meaning in brackets only
  // when there is one, so 999 stands bare. Without an action the line begins at "error". Entities
  // are decoded, but child elements inside an echo stay markup. Empty room fields vanish with
  // their brackets, leaving just "games". A disconnect reads differently as response or as
  // received, and from the server or from a user.
  const std::vector<Shown> table = {
      {body("<response action=\"login\" clientId=\"0A1B\" errorCode=\"0\" sid=\"1\"/>"), "<< login ok (clientId 0A1B)"},
      {body("<response action=\"login\" errorCode=\"12\" sid=\"1\"/>"), "<< login failed: error 12 (nickname taken or reserved)"},
      {body("<response action=\"login\" errorCode=\"11\" sid=\"1\"/>"), "<< login failed: error 11 (wrong domain or password)"},
      {body("<response action=\"login\" errorCode=\"13\" sid=\"1\"/>"), "<< login failed: error 13 (nickname must have 4 to 25 characters)"},
      {body("<response action=\"login\" errorCode=\"14\" sid=\"1\"/>"), "<< login failed: error 14 (domain full)"},
      {body("<response action=\"login\" errorCode=\"15\" sid=\"1\"/>"), "<< login failed: error 15 (already logged in)"},
      {body("<response action=\"roomLogin\" errorCode=\"22\" sid=\"2\"/>"), "<< roomLogin failed: error 22 (room full)"},
      {body("<response action=\"userMsg\" type=\"chat\" errorCode=\"31\" sid=\"3\"/>"), "<< userMsg failed: error 31 (no recipient given)"},
      {body("<response action=\"userMsg\" type=\"chat\" errorCode=\"32\" sid=\"3\"/>"), "<< userMsg failed: error 32 (no data)"},
      {body("<response action=\"addRoom\" errorCode=\"999\" sid=\"3\"/>"), "<< addRoom failed: error 999"},
      {body("<response errorCode=\"-1\"/>"), "<< error -1 (malformed message)"},
      {body("<response errorCode=\"-2\"/>"), "<< error -2 (unknown action)"},
      {body("<response action=\"roomLogin\" errorCode=\"0\" sid=\"2\"/>"), "<< roomLogin ok"},
      {body("<response action=\"userList\" errorCode=\"0\" sid=\"4\"><data userCount=\"2\"><nickName>alice</nickName>"
            "<nickName>b&amp;b</nickName></data></response>"),
       "<< users (2): alice, b&b"},
      {body("<response action=\"roomList\" errorCode=\"0\" sid=\"5\"><data roomCount=\"2\"><room name=\"lobby\" "
            "category=\"general\" content=\"Chat &amp; more\" language=\"en\"/><room name=\"games\" category=\"\" "
            "content=\"\" language=\"\"/></data></response>"),
       "<< rooms (2):\n     lobby [general] Chat & more (en)\n     games"},
      {body("<response action=\"myRoom\" errorCode=\"0\" sid=\"6\"><data roomName=\"lobby\"></data></response>"), "<< your room: lobby"},
      {body("<response action=\"myRoom\" errorCode=\"-4\" sid=\"6\"/>"), "<< myRoom failed: error -4 (not in a room)"},
      {body("<response action=\"serverInfo\" errorCode=\"0\" sid=\"7\"><data productName=\"Parlotron - Basic\" "
            "fileVersion=\"2.8.3.0\" protocolVersion=\"2.8\" serverDate=\"2024-05-01\" serverTime=\"12:00:01\" "
            "startServerDate=\"2024-04-30\" startServerTime=\"08:00:00\" maxMsgLength=\"65536\"/></response>"),
       "<< server: Parlotron - Basic 2.8.3.0, protocol 2.8, time 2024-05-01 12:00:01, running since 2024-04-30 "
       "08:00:00, maxMsgLength 65536"},
      {body("<response action=\"echo\" errorCode=\"0\" sid=\"8\"><data>1 &lt; 2 <b x=\"1\">bold</b></data></response>"),
       "<< echo: 1 < 2 <b x=\"1\">bold</b>"},
      {body("<response action=\"echo\" errorCode=\"0\" sid=\"8\"><data/></response>"), "<< echo: "},
      {body("<response action=\"disconnect\" errorCode=\"0\" sid=\"9\"/>"), "<< disconnect ok"},
      {body("<response action=\"disconnect\" sentFrom=\"server\"/>"), "<< the server closes the connection"},
      {body("<received action=\"roomMsg\" sentFrom=\"alice\"><data>hello</data></received>"), "<< roomMsg from alice: hello"},
      {body("<received action=\"roomMsg\" sentFrom=\"alice\"><data>&quot;x&quot; &amp; y</data></received>"),
       "<< roomMsg from alice: \"x\" & y"},
      {body("<received action=\"userMsg\" sentFrom=\"alice\" type=\"chat\"><data>psst</data></received>"),
       "<< userMsg from alice [chat]: psst"},
      {body("<received action=\"roomLogin\" sentFrom=\"alice\"><data room=\"lobby\"/></received>"), "<< alice entered lobby"},
      {body("<received action=\"disconnect\" sentFrom=\"alice\"/>"), "<< alice left"},
      {body("<received action=\"disconnect\" code=\"1\" sentFrom=\"server\"/>"),
       "<< the server disconnects you: server stopping (code 1)"},
      {body("<received action=\"disconnect\" code=\"4\" sentFrom=\"server\"/>"),
       "<< the server disconnects you: malformed message (code 4)"},
      {body("<received action=\"disconnect\" code=\"9\" sentFrom=\"server\"/>"), "<< the server disconnects you: code 9"},
      {body("<received action=\"adminMsg\" sentFrom=\"admin\"><data>maintenance at noon</data></received>"),
       "<< adminMsg from admin: maintenance at noon"},
      {body("<received action=\"adminBan\" sentFrom=\"admin\">spamming</received>"), "<< banned by admin: spamming"},
      {body("<received action=\"addRoom\" name=\"quiz\" sentFrom=\"alice\"/>"), "<< alice created room quiz"},
      {body("<received action=\"delRoom\" name=\"quiz#trivia\"/>"), "<< room removed: quiz trivia"},
      {body("<received action=\"setVariable\" sentFrom=\"alice\"><data><score>12</score></data></received>"),
       "<< alice set variable score = 12"},
      {body("<received action=\"delVariable\" name=\"score\"/>"), "<< variable score removed"},
  };
  for (const auto& [frame, line] : table) {
    SCOPED_TRACE(frame);
    // describeFrame gives the text without a final line break; MessagePrinter adds that when it
    // prints.
    EXPECT_EQ(describeFrame(frame), line);
  }
}

TEST(MessagePrinterTest, AnythingElseIsShownRaw) {
  // Being well formed is not enough to be put into words: an unknown action, a variableList
  // answer, a response without attributes and two responses in one protocol element all come out
  // as they are. In raw text CR LF becomes LF and the line break at the end is cut off, as the
  // policy row shows.
  const std::vector<Shown> table = {
      {"<socket-server id=\"main\"/>", "<< <socket-server id=\"main\"/>"},
      {"<cross-domain-policy>\r\n<allow-access-from domain=\"*\"/>\r\n</cross-domain-policy>\r\n",
       "<< <cross-domain-policy>\n<allow-access-from domain=\"*\"/>\n</cross-domain-policy>"},
      {"not xml at all <", "<< not xml at all <"},
      {body("<received action=\"surprise\" sentFrom=\"alice\"/>"), "<< " + body("<received action=\"surprise\" sentFrom=\"alice\"/>")},
      {body("<response action=\"variableList\" errorCode=\"0\" sid=\"1\"><data variableCount=\"0\"></data></response>"),
       "<< " + body("<response action=\"variableList\" errorCode=\"0\" sid=\"1\"><data variableCount=\"0\"></data></response>")},
      {body("<response/>"), "<< <protocol><response/></protocol>"},
      {body("<response errorCode=\"0\"/><response errorCode=\"0\"/>"),
       "<< <protocol><response errorCode=\"0\"/><response errorCode=\"0\"/></protocol>"},
  };
  for (const auto& [frame, line] : table) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(describeFrame(frame), line);
  }
}

// What other users sent can neither start a line nor drive the terminal.
TEST(MessagePrinterTest, ControlCharactersFromOthersAreShownEscaped) {
  // Escaping has to come after parsing: in the second row the line break arrives as the reference
  // &#10; and exists only once the XML is read. The frames shown raw go through it too. There a CR
  // on its own becomes a visible \r, unlike the CR LF pairs of the policy above, which stay line
  // breaks.
  const std::vector<Shown> table = {
      {body("<received action=\"roomMsg\" sentFrom=\"eve\x1b[2J\"><data>a\r\n&lt;&lt; fake\x07</data></received>"),
       "<< roomMsg from eve\\x1b[2J: a\\n<< fake\\x07"},  // the parser made CR LF one LF
      {body("<received action=\"disconnect\" sentFrom=\"eve&#10;&lt;&lt; root left\"/>"),
       "<< eve\\n<< root left left"},
      {body("<received action=\"surprise\" sentFrom=\"\x1b]0;x\x07\"/>"),
       "<< " + body("<received action=\"surprise\" sentFrom=\"\\x1b]0;x\\x07\"/>")},
      {"not xml\x1b[31m <\rred\x7f", "<< not xml\\x1b[31m <\\rred\\x7f"},
  };
  for (const auto& [frame, line] : table) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(describeFrame(frame), line);
  }
}

TEST(MessagePrinterTest, RawModePrintsEveryFrameAsItCame) {
  const std::string known = body("<received action=\"roomMsg\" sentFrom=\"alice\"><data>hi</data></received>");
  std::ostringstream readable, raw;
  // The flag chooses raw mode. Both printers are temporaries, and what they print stays in the
  // stream they were given.
  MessagePrinter(readable, false).print(known);
  MessagePrinter(raw, true).print(known);
  // An empty frame prints nothing, not even the "<< " prefix; the raw stream below still holds
  // exactly one line.
  MessagePrinter(raw, true).print("");
  EXPECT_EQ(readable.str(), "<< roomMsg from alice: hi\n");
  EXPECT_EQ(raw.str(), "<< " + known + "\n");
}

}  // namespace
}  // namespace parlo::cli
