/*
 * Turns a connection's bytes into one request through a small state machine that feed drives. The
 * head is gathered whole in head_ and split into lines, after which chooseBodyFraming decides how
 * the body is measured. The body collects in body_, and finish decodes the target and the
 * parameters once it is complete. A refusal goes through fail, which records the status and ends
 * the loop in feed, so a caller looks at state() after feed and calls takeRequest at Done.
 */
#include "http/HttpRequestParser.h"

#include <algorithm>
#include <limits>

#include "core/FramedList.h"

namespace parlo::http {

namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

bool isControl(char c) {
  // Where char is signed, a byte above 0x7f is negative and would count as below 0x20 without this
  // cast.
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the head ends (just past its blank line) in `text`, searching from
// `from`; npos while it does not. A line may end with CRLF or a bare LF.
size_t headEnd(std::string_view text, size_t from) {
  for (size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    // For "a\r\n\r\n" the first LF is at 2 and the result is 5, one past the last LF.
    if (at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
    if (at + 2 < text.size() && text[at + 1] == '\r' && text[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

}  // namespace

HttpRequestParser::HttpRequestParser(const HttpLimits& limits) : limits_(limits) {}

size_t HttpRequestParser::feed(std::string_view bytes) {
  size_t used = 0;
  // Every step uses at least one byte, which is what ends this loop; a step that returned 0
  // without changing state_ would spin here.
  while (used < bytes.size() && (state_ == State::Head || state_ == State::Body)) {
    std::string_view rest = bytes.substr(used);
    if (state_ == State::Head)
      used += feedHead(rest);
    else
      used += chunked_ ? feedChunkedBody(rest) : feedFixedBody(rest);
  }
  return used;
}

size_t HttpRequestParser::feedHead(std::string_view bytes) {
  size_t skipped = 0;
  if (head_.empty()) {  // blank lines before the request line are ignored
    while (skipped < bytes.size() && (bytes[skipped] == '\r' || bytes[skipped] == '\n')) ++skipped;
    bytes.remove_prefix(skipped);
  }
  const size_t before = head_.size();
  // One byte over the limit tells a head that is too long.
  size_t take = std::min(bytes.size(), limits_.maxHeadBytes + 1 - std::min(before, limits_.maxHeadBytes));
  head_.append(bytes.data(), take);
  // The blank line may be split between two pieces, so the search steps back two bytes: with
  // "\n\r" already held and "\n" just come, the LF at before - 2 is the one that matches.
  size_t end = headEnd(head_, before >= 2 ? before - 2 : 0);
  if (end == std::string::npos) {
    if (head_.size() > limits_.maxHeadBytes) fail(431);
    return skipped + take;
  }
  // head_ may now hold bytes that follow the head, and these count as unused: with 10 bytes held,
  // 50 taken and the head ending at 40, 60 - 40 = 20 are left over and 30 were used.
  size_t usedHere = take - (head_.size() - end);
  head_.resize(end);
  if (end > limits_.maxHeadBytes) {
    fail(431);
  } else if (parseHead(head_) && chooseBodyFraming()) {
    state_ = State::Body;
    // A request without a body has to end here, since feed may have no bytes left to run its loop
    // again.
    if (!chunked_ && bodyLeft_ == 0) finish();
  }
  head_.clear();
  head_.shrink_to_fit();
  return skipped + usedHere;
}

bool HttpRequestParser::parseHead(std::string_view head) {
  bool first = true;
  while (!head.empty()) {
    size_t lineEnd = head.find('\n');
    std::string_view line = withoutCarriageReturn(head.substr(0, lineEnd));
    head.remove_prefix(lineEnd + 1);
    if (line.empty()) break;  // the blank line that ends the head
    if (!(first ? parseRequestLine(line) : parseHeaderLine(line))) return false;
    first = false;
  }
  return true;
}

bool HttpRequestParser::parseRequestLine(std::string_view line) {
  size_t firstBlank = line.find(' ');
  size_t secondBlank = firstBlank == std::string_view::npos ? firstBlank : line.find(' ', firstBlank + 1);
  if (secondBlank == std::string_view::npos || line.find(' ', secondBlank + 1) != std::string_view::npos) {
    fail(400);
    return false;
  }
  std::string_view method = line.substr(0, firstBlank);
  std::string_view target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
  std::string_view version = line.substr(secondBlank + 1);
  if (!isToken(method) || target.empty() || std::any_of(target.begin(), target.end(), isControl)) {
    fail(400);
    return false;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    // "HTTP/2.0" has the right shape and gets 505, while "HTTP/2" is too short and gets 400.
    bool otherVersion = version.size() == 8 && version.substr(0, 5) == "HTTP/" && hexDigit(version[5]) >= 0 &&
                        hexDigit(version[5]) < 10 && version[6] == '.' && hexDigit(version[7]) >= 0 &&
                        hexDigit(version[7]) < 10;
    fail(otherVersion ? 505 : 400);
    return false;
  }
  target_ = std::string(target);
  // The absolute form (a proxy's) names the same document as its path.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() && equalsIgnoreAsciiCase(target.substr(0, scheme.size()), scheme)) {
      // With the scheme and host cut off, "/a?b" stays as it is, "?b" becomes "/?b" and an empty
      // rest becomes "/", so the check for a leading slash below holds for all three.
      size_t path = target.find_first_of("/?", scheme.size());
      target_ = path == std::string_view::npos ? "/" : std::string(target.substr(path));
      if (target_.front() == '?') target_ = "/" + target_;
      break;
    }
  }
  if (target_.front() != '/' && target_ != "*") {
    fail(400);
    return false;
  }
  request_.method = std::string(method);
  return true;
}

bool HttpRequestParser::parseHeaderLine(std::string_view line) {
  size_t colon = line.find(':');
  // A line starting with a blank (an obsolete folded continuation) has no
  // token before its colon either.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
    fail(400);
    return false;
  }
  std::string_view value = trimBlanks(line.substr(colon + 1));
  if (std::any_of(value.begin(), value.end(), [](char c) { return c != '\t' && isControl(c); })) {
    fail(400);
    return false;
  }
  request_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return true;
}

bool HttpRequestParser::chooseBodyFraming() {
  bool hasLength = false, hasCoding = false;
  uint64_t length = 0;
  for (auto& [name, value] : request_.headers) {
    if (equalsIgnoreAsciiCase(name, "Transfer-Encoding")) {
      // A second Transfer-Encoding line gets 400 whatever its value; a first one that is not
      // exactly "chunked", such as the list "gzip, chunked", gets 501.
      if (hasCoding || !equalsIgnoreAsciiCase(value, "chunked")) {
        fail(hasCoding ? 400 : 501);
        return false;
      }
      hasCoding = true;
    } else if (equalsIgnoreAsciiCase(name, "Content-Length")) {
      uint64_t n = 0;
      // Eighteen digits stay below 10^18, which fits in 64 bits, so stoull cannot throw. A
      // repeated Content-Length passes as long as it gives the same number.
      bool digits = !value.empty() && value.size() <= 18 &&
                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits) n = std::stoull(value);
      if (!digits || (hasLength && n != length)) {
        fail(400);
        return false;
      }
      hasLength = true;
      length = n;
    }
  }
  if (hasLength && hasCoding) {  // framed twice: which one the sender meant is unknown
    fail(400);
    return false;
  }
  if (hasLength && length > limits_.maxBodyBytes) {
    fail(413);
    return false;
  }
  chunked_ = hasCoding;
  bodyLeft_ = length;
  bool bodyFollows = chunked_ || bodyLeft_ > 0;
  expectsContinue_ = bodyFollows && equalsIgnoreAsciiCase(request_.header("Expect"), "100-continue");
  if (bodyFollows) body_.reserve(chunked_ ? 0 : static_cast<size_t>(bodyLeft_));
  return true;
}

size_t HttpRequestParser::feedFixedBody(std::string_view bytes) {
  size_t take = static_cast<size_t>(std::min<uint64_t>(bodyLeft_, bytes.size()));
  body_.append(bytes.data(), take);
  bodyLeft_ -= take;
  if (bodyLeft_ == 0) finish();
  return take;
}

// Keeps a partial line in line_ between calls, so a size such as "1a" may arrive one digit at a
// time. False means that the line end has not come yet or that fail was called; feed tells the two
// apart by state_.
bool HttpRequestParser::readLine(std::string_view bytes, size_t& used) {
  size_t lineEnd = bytes.find('\n');
  size_t take = lineEnd == std::string_view::npos ? bytes.size() : lineEnd;
  line_.append(bytes.data(), take);
  used = lineEnd == std::string_view::npos ? take : take + 1;
  if (line_.size() > limits_.maxHeadBytes) {
    fail(chunkPart_ == ChunkPart::Trailer ? 431 : 400);
    return false;
  }
  if (lineEnd == std::string_view::npos) return false;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

size_t HttpRequestParser::feedChunkedBody(std::string_view bytes) {
  if (chunkPart_ == ChunkPart::Data) {
    size_t take = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, bytes.size()));
    body_.append(bytes.data(), take);
    chunkLeft_ -= take;
    // A chunk's size does not count the line end after its data, so DataEnd reads that as an empty
    // line before the next size.
    if (chunkLeft_ == 0) chunkPart_ = ChunkPart::DataEnd;
    return take;
  }
  size_t used = 0;
  if (!readLine(bytes, used)) return used;
  switch (chunkPart_) {
    case ChunkPart::Size:
      chunkSizeLine();
      break;
    case ChunkPart::DataEnd:
      if (line_.empty())
        chunkPart_ = ChunkPart::Size;
      else
        fail(400);
      break;
    case ChunkPart::Trailer:  // trailer fields are read and dropped
      // Adds two for the line end that readLine removed; the total runs over all trailer lines, so
      // many short ones reach the limit too.
      trailerBytes_ += line_.size() + 2;
      if (line_.empty())
        finish();
      else if (trailerBytes_ > limits_.maxHeadBytes)
        fail(431);
      break;
    case ChunkPart::Data:
      break;
  }
  line_.clear();
  return used;
}

void HttpRequestParser::chunkSizeLine() {
  std::string_view line = line_;
  size_t digits = 0;
  uint64_t size = 0;
  for (; digits < line.size() && hexDigit(line[digits]) >= 0; ++digits) {
    size = size * 16 + static_cast<uint64_t>(hexDigit(line[digits]));
    // Checked at every digit, so a long run of digits is refused early instead of growing on. For
    // "1a" the size goes from 1 to 1 * 16 + 10 = 26.
    if (size > limits_.maxBodyBytes) return fail(413);
  }
  std::string_view rest = trimBlanks(line.substr(digits));
  if (digits == 0 || (!rest.empty() && rest.front() != ';')) return fail(400);  // ";…": extensions, ignored
  // The limit is on the sum of the chunks: with a limit of 100 and 90 bytes held, a chunk of 20 is
  // refused before its data is read.
  if (body_.size() + size > limits_.maxBodyBytes) return fail(413);
  chunkLeft_ = size;
  chunkPart_ = size == 0 ? ChunkPart::Trailer : ChunkPart::Data;
}

void HttpRequestParser::fail(int status) {
  state_ = State::Failed;
  failureStatus_ = status;
}

void HttpRequestParser::finish() {
  state_ = State::Done;
  size_t question = target_.find('?');
  // The target is split before it is decoded, so a "%3F" in the path becomes part of the
  // document's name and does not start the query.
  request_.document = percentDecode(std::string_view(target_).substr(0, question));
  if (question != std::string::npos) request_.queryString = target_.substr(question + 1);
  if (request_.method == "POST" && request_.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    request_.params = parseUrlEncoded(body_);
  Params query = parseUrlEncoded(request_.queryString);
  request_.params.insert(request_.params.end(), query.begin(), query.end());
  body_.clear();
  body_.shrink_to_fit();
}

HttpRequest HttpRequestParser::takeRequest() { return std::move(request_); }

}  // namespace parlo::http
