// Outside text in log lines: nothing it holds can start a line or drive a
// terminal.
#include <gtest/gtest.h>

#include <string>

#include "log/LogEscape.h"

namespace parlo::test {
namespace {

TEST(LogEscapeTest, ControlCharactersBecomeVisible) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"alice", "alice"},
      {"eve\r\n2026-01-01 00:00:00\tLogin admin: root", "eve\\r\\n2026-01-01 00:00:00\\tLogin admin: root"},
      {"\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"caf\xe9 \xc3\xa9 \x9b", "caf\xe9 \xc3\xa9 \x9b"},  // bytes above 127 stay
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(log::escapeLogText(c.text), c.escaped);
}

// The scan goes eight bytes a step: a control byte is found at every place,
// in a whole step and in the tail, and no other byte is taken for one.
TEST(LogEscapeTest, ControlBytesAreFoundWhereverTheyStand) {
  const std::string plain = "<p a=\"x\">\x20~\x80\xff\xc3\xa9 text</p>";  // 0x20, 0x7e and bytes above 0x7f
  EXPECT_EQ(log::findControlByte(plain), std::string_view::npos);
  for (char control : {'\0', '\x01', '\t', '\n', '\r', '\x1b', '\x1f', '\x7f'})
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = control;
      EXPECT_EQ(log::findControlByte(text), at) << int(control) << " at " << at;
      EXPECT_EQ(log::findControlByte(text, at + 1), std::string_view::npos) << int(control) << " at " << at;
    }
}

TEST(LogEscapeTest, ProtocolLineIsOneLineMaskedAndEscaped) {
  EXPECT_EQ(log::protocolLogText("<p>\r\n<login domainPassword=\"d\" nickName=\"\x1b[31m\"/>\t</p>"),
            "<p><login domainPassword=\"***\" nickName=\"\\x1b[31m\"/></p>");
  // Nothing to mask: the same line, NUL left out like the line breaks.
  EXPECT_EQ(log::protocolLogText(std::string_view("<p>a\0b\x7f\t\x01\r\n</p>", 15)), "<p>ab\\x7f\\x01</p>");
}

}  // namespace
}  // namespace parlo::test
