// The XML layer: compact re-serialisation, escaping, typed values, element text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "xml/CompactWriter.h"
#include "xml/MessageParser.h"
#include "xml/TextPosition.h"
#include "xml/XmlEscape.h"
#include "xml/XmlValues.h"

namespace parlo::xml {
namespace {

// Expects the data element inside the first child of the root. The returned node is only a handle
// into doc, so doc must outlive it. A failed parse is reported but does not end the test.
pugi::xml_node parsedData(pugi::xml_document& doc, const std::string& text) {
  std::string error;
  EXPECT_TRUE(parseDocument(doc, text, error)) << error;
  return doc.document_element().first_child().child("data");
}

TEST(CompactWriterTest, RewritesDataElementsAsReceived) {
  // Text made only of raw blanks and line breaks between elements is dropped, while blanks beside
  // other characters stay. An empty element takes the short form, attributes keep their order, and
  // a raw quote in text comes back as &quot;.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<data a=\"1\">x &amp; y</data>", "<data a=\"1\">x &amp; y</data>"},
      {"<data></data>", "<data/>"},
      {"<data z=\"2\" a=\"1\" m=\"&quot;&lt;\"/>", "<data z=\"2\" a=\"1\" m=\"&quot;&lt;\"/>"},
      {"<data>it's &gt; \"q\"</data>", "<data>it's &gt; &quot;q&quot;</data>"},
      {"<data>\n  <b>  two  blanks </b>\n  <c/>\n</data>", "<data><b>  two  blanks </b><c/></data>"},
      {"<data><![CDATA[<raw> & ]]><!-- note --></data>", "<data><![CDATA[<raw> & ]]><!-- note --></data>"},
      {"<data><a><b><c>deep</c></b></a>tail</data>", "<data><a><b><c>deep</c></b></a>tail</data>"},
      // Blanks that came as references stay references, or a second reading drops them.
      {"<data>&#9;&#32;<b/></data>", "<data>&#9;&#32;<b/></data>"},
  };
  for (auto& c : cases) {
    pugi::xml_document doc;
    std::string msg = std::string("<protocol><echo>") + c.in + "</echo></protocol>";
    EXPECT_EQ(compact(parsedData(doc, msg)), c.out) << c.in;
  }
}

TEST(CompactWriterTest, DeepNestingDoesNotRecurse) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<n>";
  for (int i = 0; i < 20000; ++i) deep += "</n>";
  pugi::xml_document doc;
  std::string out = compact(parsedData(doc, "<protocol><echo><data>" + deep + "</data></echo></protocol>"));
  std::string expected = "<data>";
  // The innermost of the 20000 elements is empty and is written as <n/>, which leaves 19999
  // opening and closing tags around it.
  for (int i = 0; i < 19999; ++i) expected += "<n>";
  expected += "<n/>";
  for (int i = 0; i < 19999; ++i) expected += "</n>";
  EXPECT_EQ(out, expected + "</data>");
}

// Every attribute the server writes: the four characters escaped, and TAB,
// LF and CR as references, so a value can never break a line of the message.
TEST(XmlEscapeTest, AttributeWriterWritesBlanksAsReferences) {
  // The start tag is left open on purpose: the writer adds the blank before the name but no
  // closing bracket. CR and LF each get their own reference, and the apostrophe stays because the
  // value stands in double quotes.
  std::string out = "<received";
  appendAttribute(out, "name", "r\r\noom\t<&>\"'");
  EXPECT_EQ(out, "<received name=\"r&#13;&#10;oom&#9;&lt;&amp;&gt;&quot;'\"");
}

TEST(XmlEscapeTest, EscapedSizeIsTheLengthWritten) {
  // A size computed apart from the writing must agree with it: "&&&&" counts 20, five for each
  // &amp;.
  for (const char* value : {"", "plain", "a&b<c>d\"e'f", "&&&&", "\"<>", "\r\n\t"})
    EXPECT_EQ(escapedSize(value), escape(value).size()) << value;
}

TEST(XmlEscapeTest, EscapesTheFourCharacters) {
  EXPECT_EQ(escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
  EXPECT_EQ(escape(""), "");
}

TEST(XmlValuesTest, ConversionRules) {
  // The words true and false match in any letter case, and a number is true unless it is zero, so
  // "-3" is true. Other text gives no value rather than false.
  struct BoolCase {
    const char* text;
    std::optional<bool> value;
  } bools[] = {{"true", true}, {"TRUE", true}, {"False", false}, {"1", true}, {"-3", true},
               {"0", false},  {"yes", {}},     {"", {}},         {"on", {}}};
  for (auto& c : bools) EXPECT_EQ(toBool(c.text), c.value) << c.text;
  // The words count as 1 and 0. A number must fill the whole text, so "12abc" gives nothing, and
  // 2147483648, one past the largest value, gives nothing instead of wrapping.
  struct IntCase {
    const char* text;
    std::optional<int32_t> value;
  } ints[] = {{"42", 42},         {"-7", -7},          {"true", 1},          {"False", 0},
              {"", {}},           {"12abc", {}},       {"2147483647", INT32_MAX}, {"2147483648", {}},
              {"-2147483648", INT32_MIN}, {"ten", {}}};
  for (auto& c : ints) EXPECT_EQ(toInt(c.text), c.value) << c.text;
}

TEST(XmlValuesTest, ElementTextJoinsChildTexts) {
  pugi::xml_document doc;
  auto data = parsedData(doc, "<protocol><x><data>one<b>two <i>three</i></b><![CDATA[four]]><!--no-->\n </data></x></protocol>");
  // One blank is put between pieces, so "two " and "three" end up two blanks apart. The comment
  // and the blank text after it add neither text nor separator.
  EXPECT_EQ(elementText(data), "one two  three four");  // "two " keeps its blank
  pugi::xml_document doc2;
  EXPECT_EQ(elementText(parsedData(doc2, "<protocol><x><data> a &amp; b </data></x></protocol>")), " a & b ");
}

TEST(TextPositionTest, LinesAndColumnsCountFromOne) {
  struct Case {
    size_t offset;
    size_t line, column;
  } cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 1, 4}, {4, 2, 1}, {7, 3, 1}, {9, 3, 3}, {99, 3, 3}};
  const std::string text = "ab\r\ncd\nef";
  for (const auto& c : cases) {
    TextPosition p = positionAt(text, c.offset);
    EXPECT_EQ(p.line, c.line) << c.offset;
    EXPECT_EQ(p.column, c.column) << c.offset;
  }
}

TEST(ParseFileTest, ErrorsNameTheFileAndWhereOrWhy) {
  // The process id keeps test runs at the same time out of each other's folder.
  auto folder = std::filesystem::temp_directory_path() / ("parlo-xml-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string bad = (folder / "bad.xml").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // parseFile opens it.
  std::ofstream(bad) << "<a>\n  <b c=1/>\n</a>\n";
  pugi::xml_document doc;
  std::string error;
  EXPECT_FALSE(parseFile(doc, bad, error));
  EXPECT_EQ(error, bad + ":2:8: Error parsing element attribute");
  EXPECT_FALSE(parseFile(doc, (folder / "missing.xml").string(), error));
  // A file that cannot be read has no position, so the system's reason follows the path directly.
  EXPECT_EQ(error, (folder / "missing.xml").string() + ": No such file or directory");
  EXPECT_FALSE(parseFile(doc, folder.string(), error));  // a folder cannot be read as a file
  EXPECT_EQ(error, folder.string() + ": Is a directory");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace parlo::xml
