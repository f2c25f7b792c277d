// The HTTP request parser without sockets: every request of the table is
// fed whole, cut in two at every place and byte by byte, and must come out
// the same each time: the request as the handlers see it, or the status of
// its refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/HttpRequestParser.h"

namespace parlo::http {
namespace {

using State = HttpRequestParser::State;

// Small limits, so that the cases stay short.
HttpLimits smallLimits() {
  HttpLimits limits;
  // Room for every head of the accepted table, the longest being the chunked form request with 96
  // bytes; the rows meant to pass it hold more, such as 16 + 3 + 108 + 4 = 131 bytes for the head
  // that ends past the limit.
  limits.maxHeadBytes = 128;
  limits.maxBodyBytes = 16;
  return limits;
}

struct Outcome {
  // With the zero status below, this is what a parser reports that still waits for its head, so a
  // wire that stops short fails both overloads of expectOutcome.
  State state = State::Head;
  int status = 0;
  HttpRequest request;
  size_t used = 0;  // bytes taken, over all pieces
};

// Feeds `wire` in pieces ending at `cuts` (and at its end).
Outcome feedInPieces(const std::string& wire, std::vector<size_t> cuts) {
  // A fresh parser for each way of cutting, so that no state carries over from one run to the
  // next.
  HttpRequestParser parser(smallLimits());
  Outcome out;
  // The cuts must ascend and lie inside the wire; its end is added here, so an empty list feeds
  // everything in one piece.
  cuts.push_back(wire.size());
  size_t from = 0;
  for (size_t cut : cuts) {
    // A parser that is done or has failed gets no further pieces. A refusal often comes before the
    // wire's end, and the pieces after it must not count.
    if (parser.state() != State::Head && parser.state() != State::Body) break;
    // The next piece starts at the cut whatever feed() returned. A parser that took less than a
    // piece while still asking for more would thus lose bytes, which shows as a total below the
    // wire's size.
    out.used += parser.feed(std::string_view(wire).substr(from, cut - from));
    from = cut;
  }
  out.state = parser.state();
  out.status = parser.failureStatus();
  // The request is taken only from a finished parser; after a refusal the outcome keeps an empty
  // one.
  if (out.state == State::Done) out.request = parser.takeRequest();
  return out;
}

// A request that comes out whole, as the handlers see it.
struct Accepted {
  std::string name;
  std::string wire;
  std::string method;
  std::string document;
  // The query as it was sent, still encoded: y=%41 stays so here, while the parameters below hold
  // y as A.
  std::string query;
  Params params;
  Params headers;
};

// Holds its own line end, so that it can be put between other header lines. Only with this type
// does a body turn into parameters; the same a=1 without it yields none.
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// The expected values fix the details: a plus sign stays in a path but becomes a blank in a form
// body, and blanks around a header value go. A length given twice is accepted when both agree, and
// both lines are kept. In the chunked case the extension after the 3 and the blank after the 4 are
// skipped, the 3 + 4 data bytes join to a=1&b=2, and the trailer line T does not appear among the
// headers.
std::vector<Accepted> accepted() {
  return {
      {"a GET with a query", "GET /a%20b+c?x=1&y=%41 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/a b+c", "x=1&y=%41",
       {{"x", "1"}, {"y", "A"}}, {{"Host", "h"}}},
      {"bare line feeds and HTTP/1.0", "HEAD /f HTTP/1.0\nX-A:  v w \n\n", "HEAD", "/f", "", {}, {{"X-A", "v w"}}},
      {"blank lines before the request", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", "GET", "/", "", {}, {}},
      {"a form body, then the query", "POST /?q=3 HTTP/1.1\r\n" + kForm + "Content-Length: 9\r\n\r\na=1&b=x+y",
       "POST", "/", "q=3", {{"a", "1"}, {"b", "x y"}, {"q", "3"}},
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "9"}}},
      {"another body is no parameters", "POST /?q=3 HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\na=1",
       "POST", "/", "q=3", {{"q", "3"}}, {{"Content-Length", "3"}, {"Content-Length", "3"}}},
      {"a chunked form body with an extension and a trailer",
       "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n" + kForm +
           "\r\n3;x=1\r\na=1\r\n4 \r\n&b=2\r\n0\r\nT: x\r\n\r\n",
       "POST", "/", "", {{"a", "1"}, {"b", "2"}},
       {{"Transfer-Encoding", "Chunked"}, {"Content-Type", "application/x-www-form-urlencoded"}}},
      {"a body exactly at the limit", "POST / HTTP/1.1\r\n" + kForm + "Content-Length: 16\r\n\r\nk=" +
                                          std::string(14, 'v'),
       "POST", "/", "", {{"k", std::string(14, 'v')}},
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "16"}}},
      {"the absolute form", "GET http://host:80/p?q=1 HTTP/1.1\r\n\r\n", "GET", "/p", "q=1", {{"q", "1"}}, {}},
      {"the absolute form without a path", "OPTIONS http://host HTTP/1.1\r\n\r\n", "OPTIONS", "/", "", {}, {}},
  };
}

// A request refused with its status.
struct Refused {
  std::string name;
  std::string wire;
  int status;
};

// Sizes are judged from their announcement: with a limit of 16, the chunks of 9 and 8 are refused
// at the second size line, before any of its data. A chunk size with more hex digits than 64 bits
// can hold counts as too large (413), not as malformed (400). A trailer has the head's status,
// 431.
std::vector<Refused> refused() {
  return {
      // Limits.
      {"a head that never ends", "GET /" + std::string(140, 'x'), 431},
      {"a head that ends past the limit", "GET / HTTP/1.1\r\nA: " + std::string(108, 'a') + "\r\n\r\n", 431},
      {"a Content-Length over the limit, before any body", "POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
      {"a Content-Length of 512 MiB", "POST / HTTP/1.1\r\nContent-Length: 536870912\r\n\r\n", 413},
      {"chunks passing the limit", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n8\r\n", 413},
      {"a chunk size that overflows", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff1\r\n",
       413},
      {"a trailer past the limit",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + std::string(140, 't') + "\r\n\r\n", 431},
      // Malformed request lines.
      {"no version", "GET /\r\n\r\n", 400},
      {"a double blank", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"a method that is no token", "G(T / HTTP/1.1\r\n\r\n", 400},
      {"a relative target", "GET x HTTP/1.1\r\n\r\n", 400},
      {"a control character in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
      {"another protocol", "GET / FOO/1.1\r\n\r\n", 400},
      {"another HTTP version", "GET / HTTP/2.0\r\n\r\n", 505},
      {"garbage", "\x16\x03\x01 garbage\r\n\r\n", 400},
      // Malformed header lines.
      {"a folded header line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"a line without colon", "GET / HTTP/1.1\r\nno colon\r\n\r\n", 400},
      {"a blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
      {"a control character in a value", "GET / HTTP/1.1\r\nA: b\x7f\r\n\r\n", 400},
      // Body framing.
      {"a coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"a length and a coding", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n", 400},
      {"a chunk size that is no number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"chunk data longer than its size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", 400},
  };
}

void expectOutcome(const Accepted& c, const Outcome& got) {
  // The other fields mean nothing without a finished request, so a failure here leaves the
  // function at once and shows the refusal's status instead.
  ASSERT_EQ(got.state, State::Done) << "status " << got.status;
  // Every byte belongs to the request, so a smaller sum means the parser stopped early or dropped
  // part of a piece.
  EXPECT_EQ(got.used, c.wire.size());
  EXPECT_EQ(got.request.method, c.method);
  EXPECT_EQ(got.request.document, c.document);
  EXPECT_EQ(got.request.queryString, c.query);
  EXPECT_EQ(got.request.params, c.params);
  EXPECT_EQ(got.request.headers, c.headers);
}

// Chosen by the type of the table's rows, which lets feedEveryWay serve both tables. The number of
// bytes taken before a refusal is left open.
void expectOutcome(const Refused& c, const Outcome& got) {
  EXPECT_EQ(got.state, State::Failed);
  EXPECT_EQ(got.status, c.status);
}

// Whole, cut in two at every place, and byte by byte.
template <class Case>
void feedEveryWay(const std::vector<Case>& table) {
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("whole");
      expectOutcome(c, feedInPieces(c.wire, {}));
    }
    // Starts at 1 and ends before the size, so neither piece is empty. The 18 bytes of the
    // shortest GET give 17 cuts.
    for (size_t cut = 1; cut < c.wire.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      expectOutcome(c, feedInPieces(c.wire, {cut}));
      // HasFailure looks at the whole test, so a failure of the uncut run also ends the table
      // here, after the first cut.
      if (::testing::Test::HasFailure()) return;  // one report per fault
    }
    std::vector<size_t> everyByte;
    // The last position is left to feedInPieces, which adds the wire's end itself.
    for (size_t at = 1; at < c.wire.size(); ++at) everyByte.push_back(at);
    SCOPED_TRACE("byte by byte");
    expectOutcome(c, feedInPieces(c.wire, everyByte));
  }
}

TEST(HttpRequestParserTest, RequestsComeOutTheSameHoweverTheyArrive) { feedEveryWay(accepted()); }

TEST(HttpRequestParserTest, RefusalsComeWithTheirStatusHoweverTheyArrive) { feedEveryWay(refused()); }

TEST(HttpRequestParserTest, TheRequestEndsWhereItsFramingSays) {
  // What follows the request (a second, pipelined one) is left unread.
  for (std::string wire : std::vector<std::string>{
           "GET / HTTP/1.1\r\n\r\n", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
           "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n"}) {
    SCOPED_TRACE(wire);
    HttpRequestParser parser(smallLimits());
    // The return value is how a caller finds the start of the next request: it must stop at the
    // blank line of a GET, after the 2 bytes of a counted body, or after the blank line that
    // follows the zero chunk.
    EXPECT_EQ(parser.feed(wire + "GET /next HTTP/1.1\r\n\r\n"), wire.size());
    EXPECT_EQ(parser.state(), State::Done);
  }
}

TEST(HttpRequestParserTest, OnlyABodyThatFollowsAsksForContinue) {
  struct {
    std::string head;
    bool expects;
  } cases[] = {
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nExpect: 100-Continue\r\nTransfer-Encoding: chunked\r\n\r\n", true},
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", false},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false},
      // Refused from its length: no body is wanted.
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 99\r\n\r\n", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.head);
    HttpRequestParser parser(smallLimits());
    // Only the head is fed, so a parser that expects a body is still waiting when it is asked. A
    // length of 0 leaves nothing to wait for, and 99 is over the limit of 16.
    parser.feed(c.head);
    EXPECT_EQ(parser.expectsContinue(), c.expects);
  }
}

}  // namespace
}  // namespace parlo::http
