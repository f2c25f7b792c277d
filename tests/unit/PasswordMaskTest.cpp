// Secrets never reach a log: masking from the parsed message and, for text
// that does not parse, the scanner; the bypasses once found and more.
#include <gtest/gtest.h>

#include <string>

#include "log/PasswordMask.h"

namespace parlo::test {
namespace {

struct MaskCase {
  std::string message;
  std::string masked;
};

TEST(PasswordMaskTest, SecretsAreMaskedWhateverTheSpelling) {
  const MaskCase cases[] = {
      // Well-formed messages, masked from the tree; the rest stays byte for byte.
      {"<login nickName=\"a\" domainPassword=\"s3cr#t\" sid=\"1\"/>",
       "<login nickName=\"a\" domainPassword=\"***\" sid=\"1\"/>"},
      {"<roomLogin room='r' password = 'x y'/>", "<roomLogin room='r' password = '***'/>"},
      {"<p><login domainPassword\n=\"demo\" sid=\"1\"/></p>", "<p><login domainPassword\n=\"***\" sid=\"1\"/></p>"},
      {"<p><login password\r=\"demo\"/></p>", "<p><login password\r=\"***\"/></p>"},
      {"<p><login PassWord\t=\r\n'demo'/></p>", "<p><login PassWord\t=\r\n'***'/></p>"},
      {"<p><a password=\"a&amp;&quot;b\" x=\"1\"/></p>", "<p><a password=\"***\" x=\"1\"/></p>"},
      {"<protocol><adminLogin><user>admin</user><password>rootpass1</password></adminLogin></protocol>",
       "<protocol><adminLogin><user>admin</user><password>***</password></adminLogin></protocol>"},
      {"<p><ADMINPASSWORD><![CDATA[s]]>t<!--u--><v w=\"x\">y</v></ADMINPASSWORD></p>",
       "<p><ADMINPASSWORD>***</ADMINPASSWORD></p>"},
      {"<p><password/><password></password></p>", "<p><password/><password></password></p>"},
      {"<x a=\"b=c\" passwordHint=\"h\">t=1</x>", "<x a=\"b=c\" passwordHint=\"h\">t=1</x>"},
      // What only looks like a password setting is masked as well.
      {"<x a=' password=\"s\" '>t password=2<![CDATA[password='3']]></x>",
       "<x a=' password=\"***\" '>t password=***></x>"},  // an unquoted value ends at a blank or '>' only
      {"<p>\r\n<login domainPassword=\"d\"/>\t</p>", "<p>\r\n<login domainPassword=\"***\"/>\t</p>"},
      // Text that does not parse: the scanner.
      {"<x password=\"unterminated", "<x password=\"***"},
      {"<roomLogin room='r' password = 'x y'/><adminLogin PASSWORD=\"q\"/>",
       "<roomLogin room='r' password = '***'/><adminLogin PASSWORD=\"***\"/>"},
      {"<protocol><login domainPassword=demo sid=1/></protocol>",
       "<protocol><login domainPassword=*** sid=1/></protocol>"},
      {"<protocol><login domainPassword\n=\"demo\"", "<protocol><login domainPassword\n=\"***\""},
      {"<protocol><login password\r=\r'demo' <", "<protocol><login password\r=\r'***' <"},
      {"<a password=x>", "<a password=***>"},
      {"<p><adminLogin><password>rootpass1</password></adminLogin><",
       "<p><adminLogin><password>***</password></adminLogin><"},
      {"<p><password>rootpass1", "<p><password>***"},
      {"<p><userPassword a='1'><![CDATA[a</b>c]]></userPassword></q>",
       "<p><userPassword a='1'>***</userPassword></q>"},
      {"<p a=\"1\" a=\"2\" password=\"x\"></p>", "<p a=\"1\" a=\"2\" password=\"***\"></p>"},
      {"<p passwordHint=x password= 'y'", "<p passwordHint=x password= '***'"},
      // A stray quote must not hide the next secret.
      {"<a b=1\"/></p\"r\" password=\"rootpas password=\"s3cret\" s1\xde\"/>",
       "<a b=1\"/></p\"r\" password=\"***\"***\" s1\xde\"/>"},
      {"<a password='x password=y' password=\"z\">", "<a password='*** password=\"***\">"},
      {"<apassword a password=\"s\"", "<apassword a password=\"***\""},  // a start tag without its end
      {"no secret here", "no secret here"},
      {"", ""},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(log::maskPasswords(c.message), c.masked);
  }
}

TEST(PasswordMaskTest, ScannerAloneCatchesTheTreeCases) {
  // What the tree masks, the scanner masks too: a message that parses for the
  // tree but not for someone else must not leak either.
  const char* secrets[] = {
      "<login domainPassword\n=\"s3cret\"/>",
      "<login password\r=\"s3cret\"/>",
      "<adminLogin><user>a</user><password>s3cret</password></adminLogin>",
      "<a password=s3cret>",
      "<a\tPASSWORD\f=\v's3cret'/>",
  };
  for (const char* s : secrets) {
    SCOPED_TRACE(s);
    EXPECT_EQ(log::maskPasswordsInText(s).find("s3cret"), std::string::npos);
  }
}

// Text built to make a scanner go quadratic is masked in one pass.
TEST(PasswordMaskTest, DegenerateTextTakesOnePass) {
  std::string manyUnquoted, manyTags, manyQuotes;
  for (int i = 0; i < 200000; ++i) {
    manyUnquoted += "password=";
    manyTags += "<password>x";
    manyQuotes += i % 2 ? "password=\"" : "password='";
  }
  EXPECT_EQ(log::maskPasswords(manyUnquoted), "password=***");
  EXPECT_EQ(log::maskPasswords(manyTags), "<password>***");
  EXPECT_EQ(log::maskPasswords(manyQuotes).substr(0, 13), "password='***");
}

}  // namespace
}  // namespace parlo::test
