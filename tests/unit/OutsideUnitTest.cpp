// The pieces of the outside world that need no peer: splitting command
// lines, the multipart form, and the parameters of an HTTP request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/HttpExchange.h"
#include "http/RootPath.h"
#include "outside/CommandLine.h"
#include "outside/MultipartForm.h"

namespace parlo {
namespace {

using Words = std::vector<std::string>;

// Quotes and backslashes only group or protect characters, so `$HOME`, `~`, `*` and `;rm` come
// back as plain words. Quoted pieces that touch join into one word: x"y"z gives xyz. An empty pair
// of quotes still makes a word, while blanks alone make none.
TEST(CommandLineTest, SplitsLikeAShellWithoutExpanding) {
  struct Case {
    const char* line;
    Words words;
  } cases[] = {
      {"prog", {"prog"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"prog 'two words' \"three  more words\"", {"prog", "two words", "three  more words"}},
      {"prog a\\ b c\\\\d", {"prog", "a b", "c\\d"}},
      {"prog \"say \\\"hi\\\" \\$x \\n\"", {"prog", "say \"hi\" $x \\n"}},
      {"prog 'it''s' x\"y\"z", {"prog", "its", "xyz"}},
      {"prog $HOME ~ * `id` ;rm", {"prog", "$HOME", "~", "*", "`id`", ";rm"}},
      {"prog ''", {"prog", ""}},
      {"", {}},
      {"   ", {}},
  };
  for (auto& c : cases) {
    auto words = outside::splitCommandLine(c.line);
    ASSERT_TRUE(words.has_value()) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  // An open quote gives no result at all rather than a partial list. In the third line the
  // backslash escapes the second quote, so the first is still open at the end.
  for (const char* open : {"prog 'a", "prog \"a", "prog \"a\\\""}) EXPECT_FALSE(outside::splitCommandLine(open)) << open;
}

TEST(MultipartFormTest, OnePartPerFieldInOrderWithOnlyItsDisposition) {
  outside::FormFields fields{{"serverId", "1-2"}, {"connections", "#"}, {"empty", ""}, {"raw", "a\r\nb\xff"}};
  auto form = outside::buildMultipartForm(fields);
  ASSERT_EQ(form.contentType.rfind("multipart/form-data; boundary=", 0), 0u);
  std::string boundary = form.contentType.substr(std::string("multipart/form-data; boundary=").size());
  std::string expected;
  // Values go in raw: the CR LF and the 0xff byte of "raw" must appear unescaped, and an empty
  // value still gets its part.
  for (auto& [name, value] : fields)
    expected += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  expected += "--" + boundary + "--\r\n";
  EXPECT_EQ(form.body, expected);
}

TEST(HttpParamsTest, DecodedInOrderAndLookedUpWithoutRegardToCase) {
  http::HttpRequest r;
  // The empty piece between && is dropped, a name without = gets an empty value, and broken
  // escapes such as %zz and %4 stay as written.
  r.params = http::parseUrlEncoded("Action=Echo1&a=1&&b=x%20y+z&flag&a=2&bad=%zz%4&pct=%41%2f");
  EXPECT_EQ(r.params, (http::Params{{"Action", "Echo1"},
                                    {"a", "1"},
                                    {"b", "x y z"},
                                    {"flag", ""},
                                    {"a", "2"},
                                    {"bad", "%zz%4"},
                                    {"pct", "A/"}}));
  EXPECT_EQ(r.param("ACTION"), "Echo1");
  // Of the two values of a, 1 and 2, the lookup returns the first.
  EXPECT_EQ(r.param("a"), "1");
  EXPECT_EQ(r.param("missing"), "");
}

TEST(HttpParamsTest, ExtensionsAreLowerCasedWithTheirDot) {
  EXPECT_EQ(http::lowerExtension("page.HTML"), ".html");
  EXPECT_EQ(http::lowerExtension("a/b.tar.GZ"), ".gz");
  EXPECT_EQ(http::lowerExtension("noext"), "");
}

}  // namespace
}  // namespace parlo
