// Messages that are not well-formed XML, and nesting no reader or writer of
// the server walks by recursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "support/NestedXml.h"
#include "xml/CompactWriter.h"
#include "xml/MessageParser.h"
#include "xml/WellFormed.h"
#include "xml/XmlValues.h"

namespace parlo::test {
namespace {

// As a received message is taken.
bool wellFormed(std::string text, size_t maxDepth = 0) {
  std::string error;
  pugi::xml_document doc;
  return xml::parseWellFormed(doc, text, maxDepth, error);
}

// Every check, the tree walked whatever the text.
bool wellFormedWalked(std::string text, size_t maxDepth) {
  std::string error;
  pugi::xml_document doc;
  return xml::checkCharacters(text, error) && xml::parseDocumentInPlace(doc, text, error) &&
         xml::checkTree(doc, maxDepth, error);
}

TEST(WellFormedTest, TableOfMessages) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"<data a=\"1\" a=\"2\">t</data>", false},
      {"<data a=\"1\" b=\"2\" a=\"3\"/>", false},
      {"<data><e x='1' x='1'/></data>", false},
      {"<data a=\"1\" A=\"2\"/>", true},  // names are case-sensitive
      {"<data>t&#0;lost</data>", false},
      {"<data>&#1;</data>", false},
      {"<data>&#x1F;</data>", false},
      {"<data>&#xD800;</data>", false},
      {"<data>&#57343;</data>", false},  // U+DFFF
      {"<data>&#xFFFE;</data>", false},
      {"<data>&#x110000;</data>", false},
      {"<data>&#99999999999999999999;</data>", false},
      {"<data a=\"&#0;\"/>", false},
      // "<![CDATA[" in a value opens no section: the references after it count.
      {"<data a=\"<![CDATA[&#4;\"/>", false},
      {"<data a=\"<![CDATA[\">&#4;</data>", false},
      {"<data a='<![CDATA['>&#0;x</data>", false},
      {"<data a=\"<![CDATA[\">&#9;x</data>", true},
      {"<data a=\"1\" a=\"2\"><\xff\xfe/>t&#0;lost</data>", false},
      {"<data>&#9;&#10;&#13;&#32;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;</data>", true},
      {"<data><![CDATA[&#0;]]><!-- &#1; --></data>", true},
      {"<data>&#;&#x;&#12 a</data>", true},  // not references: kept as text
      {"<data><\xff\xfe/>\xe9t\xe9 \x80</data>", true},  // bytes above 127 are left alone
      {"<data \xe4=\"1\"/>", true},
      {"<data><a.b-c_d:e/></data>", true},
      {"<data><1a/></data>", false},
      {"<data><-a/></data>", false},
      {"<data><a!b/></data>", false},
      {"<data a$=\"1\"/>", false},
      {"<data>t</data>", true},
      // Forbidden characters written as they are, refused as their references are.
      {"<data><x>a\x01b</x></data>", false},
      {"<data><x a=\"\x1b[2J\"/></data>", false},
      {"<data>\x1f</data>", false},
      {"<data><![CDATA[\x07]]></data>", false},  // everywhere, CDATA and comments too
      {"<data><!-- \x08 --></data>", false},
      {"<data>\xef\xbf\xbe</data>", false},  // U+FFFE
      {"<data a=\"\xef\xbf\xbf\"/>", false},  // U+FFFF
      {"<data a=\"\t\r\n\">\t\r\n\xef\xbf\xbd\xef\xbf\xbc\x7f</data>", true},  // U+FFFD, U+FFFC, DEL pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wellFormed(c.text), c.ok);
  }
}

// Past sixteen attributes names are compared another way: a repeat there is
// still found, and so is a repeat of one of the first sixteen.
TEST(WellFormedTest, RepeatedAttributesAmongMany) {
  auto element = [](const std::vector<std::string>& names) {
    std::string text = "<data";
    for (const std::string& n : names) text.append(" ").append(n).append("=\"v\"");
    return text.append("/>");
  };
  std::vector<std::string> distinct;
  for (int i = 0; i < 20; ++i) distinct.push_back("a" + std::to_string(i));
  EXPECT_TRUE(wellFormed(element(distinct)));
  for (const char* repeat : {"a3", "a18"}) {
    SCOPED_TRACE(repeat);
    auto names = distinct;
    names.push_back(repeat);
    EXPECT_FALSE(wellFormed(element(names)));
  }
}

// The tree check leaves names to the parser: whatever two bytes stand at
// the start, in the middle or at the end of an element's or an attribute's
// name, a message the parser takes names its elements and attributes only
// as XML allows (as far as ASCII goes), and one that breaks a name is refused.
TEST(WellFormedTest, TheParserTakesOnlyXmlNames) {
  auto isXmlName = [](std::string_view name) {
    auto starts = [](unsigned char c) { return c >= 0x80 || std::isalpha(c) || c == '_' || c == ':'; };
    auto goesOn = [&](unsigned char c) { return starts(c) || std::isdigit(c) || c == '-' || c == '.'; };
    return !name.empty() && starts(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin() + 1, name.end(), [&](char c) { return goesOn(static_cast<unsigned char>(c)); });
  };
  auto namesAllowed = [&](pugi::xml_node root) {
    for (const pugi::xpath_node& e : root.select_nodes("descendant-or-self::*")) {
      if (!isXmlName(e.node().name())) return false;
      for (pugi::xml_attribute a : e.node().attributes())
        if (!isXmlName(a.name())) return false;
    }
    return true;
  };
  size_t taken = 0;
  for (int first = 1; first < 256; ++first) {
    for (int second = 1; second < 256; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      for (const std::string& text :
           {"<data><" + pair + "x/></data>", "<data><x" + pair + "y/></data>", "<data><x" + pair + "></x" + pair + "></data>",
            "<data " + pair + "x=\"1\"/>", "<data x" + pair + "y=\"1\"/>", "<data x" + pair + "=\"1\"/>"}) {
        std::string copy = text, error;
        pugi::xml_document doc;
        if (!xml::parseDocumentInPlace(doc, copy, error)) continue;
        ++taken;
        ASSERT_TRUE(namesAllowed(doc.document_element())) << text;
      }
    }
  }
  EXPECT_GT(taken, 0u);
}

// The raw text is looked at in a pass the compiler vectorises: a forbidden
// byte is found at every place of a step and in the bytes after the last
// whole step, and every other byte passes everywhere.
TEST(WellFormedTest, ForbiddenBytesAreFoundWhereverTheyStand) {
  const std::string base = "<data>0123456789abcdefghijklmnopqr</data>";
  for (size_t at = 6; at < base.size() - 7; ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      if (byte == '<' || byte == '&') continue;  // markup, not judged here
      // A lone 0xEF is looked at closer and passes: no BF BE or BF BF follows.
      const bool forbidden = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r');
      std::string error;
      EXPECT_EQ(xml::checkCharacters(text, error), !forbidden) << "byte " << byte << " at " << at;
    }
    std::string text = base;
    text.replace(at, 3, "\xef\xbf\xbe");
    std::string error;
    EXPECT_FALSE(xml::checkCharacters(text, error)) << "U+FFFE at " << at;
  }
}

// A message's tree is walked only when its '<' and '=' leave room for a
// repeated attribute or too deep a nesting: at each side of those bounds
// the answer is the walk's.
TEST(WellFormedTest, SkippingTheWalkChangesNoAnswer) {
  const std::string texts[] = {
      "<a/>", "<a x=\"1\"/>", "<a x=\"1\" x=\"2\"/>", "<a x=\"1\"><b x=\"2\"/></a>", "<a><b x='1' x='1'/></a>",
      "<a><b/></a>", "<a><b><c/></b></a>", "<a>1=1</a>", "<a x=\"=\"/>", "<a><![CDATA[<<]]></a>", "<a>&lt;&lt;</a>",
      "<a x=\"1\" y=\"1\"><b/></a>", "<!--<x>--><a><b/></a>"};
  for (const std::string& text : texts) {
    for (size_t maxDepth : {0, 1, 2, 3, 4, 10}) {
      SCOPED_TRACE(text + " at most " + std::to_string(maxDepth) + " deep");
      EXPECT_EQ(wellFormed(text, maxDepth), wellFormedWalked(text, maxDepth));
    }
  }
}

TEST(WellFormedTest, DepthLimitCountsElementsBelowTheDocument) {
  EXPECT_TRUE(wellFormed(nested(10, "x"), 10));
  EXPECT_FALSE(wellFormed(nested(11, "x"), 10));
  EXPECT_TRUE(wellFormed("<a><b/><c><d/></c></a><!--x-->", 3));
  EXPECT_FALSE(wellFormed("<a><b/><c><d><e/></d></c></a>", 3));
}

TEST(WellFormedTest, MillionDeepNestingIsReadAndWrittenWithoutRecursion) {
  const size_t depth = 1000000;
  std::string text = "<data>" + nested(depth, "x") + "y</data>";
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(xml::parseDocument(doc, text, error)) << error;
  EXPECT_TRUE(xml::checkTree(doc, 0, error));
  EXPECT_FALSE(xml::checkTree(doc, 1000, error));
  pugi::xml_node data = doc.document_element();
  EXPECT_EQ(xml::elementText(data), "x y");
  EXPECT_EQ(xml::compact(data), text);
}

TEST(WellFormedTest, ElementTextJoinsPiecesInOrder) {
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(xml::parseDocument(doc, "<d>a<e>b<f/><g> </g>c</e><![CDATA[]]><!--n-->d<h><i>e</i></h></d>", error));
  EXPECT_EQ(xml::elementText(doc.document_element()), "a b c d e");
  ASSERT_TRUE(xml::parseDocument(doc, "<d/>", error));
  EXPECT_EQ(xml::elementText(doc.document_element()), "");
}

// A TAB, LF or CR that a reference put into an attribute value survives being
// written and read again (written raw, a reader would make it a blank).
TEST(WellFormedTest, AttributeBlanksFromReferencesSurviveARoundTrip) {
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(xml::parseDocument(doc, "<d a=\"x&#9;y&#10;z&#13;\" b=\"p q\">t&#9;u</d>", error));
  std::string written = xml::compact(doc.document_element());
  EXPECT_EQ(written, "<d a=\"x&#9;y&#10;z&#13;\" b=\"p q\">t\tu</d>");
  pugi::xml_document again;
  ASSERT_TRUE(xml::parseDocument(again, written, error));
  EXPECT_STREQ(again.document_element().attribute("a").value(), "x\ty\nz\r");
}

}  // namespace
}  // namespace parlo::test
