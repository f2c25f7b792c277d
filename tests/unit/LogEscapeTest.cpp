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

TEST(LogEscapeTest, ProtocolLineIsOneLineMaskedAndEscaped) {
  EXPECT_EQ(log::protocolLogText("<p>\r\n<login domainPassword=\"d\" nickName=\"\x1b[31m\"/>\t</p>"),
            "<p><login domainPassword=\"***\" nickName=\"\\x1b[31m\"/></p>");
  // Nothing to mask: the same line, NUL left out like the line breaks.
  EXPECT_EQ(log::protocolLogText(std::string_view("<p>a\0b\x7f\t\x01\r\n</p>", 15)), "<p>ab\\x7f\\x01</p>");
}

}  // namespace
}  // namespace parlo::test
