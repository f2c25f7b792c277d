#include "log/PasswordMask.h"

#include <pugixml.hpp>

#include <algorithm>
#include <vector>

#include "core/FramedList.h"
#include "xml/MessageParser.h"

namespace parlo::log {

namespace {
constexpr std::string_view kSuffix = "password";
constexpr std::string_view kMask = "***";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

// Next position at or after `from` where "password" occurs in any case. Only
// a 'p' or a 'P' can start it: the C library finds those quickly.
size_t findSuffix(std::string_view text, size_t from) {
  size_t small = text.find('p', from), capital = text.find('P', from);
  for (;;) {
    const size_t i = std::min(small, capital);
    if (i == std::string_view::npos || text.size() - i < kSuffix.size()) return std::string_view::npos;
    if (equalsIgnoreAsciiCase(text.substr(i, kSuffix.size()), kSuffix)) return i;
    (i == small ? small : capital) = text.find(text[i], i + 1);
  }
}

bool endsInPassword(std::string_view name) {
  return name.size() >= kSuffix.size() && equalsIgnoreAsciiCase(name.substr(name.size() - kSuffix.size()), kSuffix);
}

// A stretch of the original text to be replaced by the mask.
struct Span {
  size_t begin, end;
};

// Overlapping or touching spans become one mask.
std::string applySpans(std::string_view text, std::vector<Span> spans) {
  std::erase_if(spans, [](const Span& s) { return s.end <= s.begin; });
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t k = 0; k < spans.size();) {
    size_t begin = spans[k].begin, end = spans[k].end;
    for (++k; k < spans.size() && spans[k].begin <= end; ++k) end = std::max(end, spans[k].end);
    if (begin < at) begin = at;
    out.append(text.substr(at, begin - at));
    out.append(kMask);
    at = std::max(at, end);
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

// A forward search whose last answer is remembered: asked again from a later
// position that still lies before that answer, it answers at once. The
// scanner asks from ever later positions, so it stays linear in the text.
template <class Search>
class RememberedSearch {
 public:
  explicit RememberedSearch(Search search) : search_(search) {}
  size_t from(size_t at) {
    if (!(asked_ <= at && at <= found_)) {
      asked_ = at;
      found_ = search_(at);
    }
    return found_;
  }

 private:
  Search search_;
  size_t asked_ = 1, found_ = 0;  // nothing remembered yet
};

// Where the end tag of a password element begins, searching from `from`: the
// first "</" whose name ends in "password"; the text's end when there is none.
size_t passwordEndTag(std::string_view text, size_t from) {
  for (size_t i = text.find("</", from); i != std::string_view::npos; i = text.find("</", i + 2)) {
    size_t n = i + 2;
    while (n < text.size() && isNameChar(text[n])) ++n;
    if (endsInPassword(text.substr(i + 2, n - i - 2))) return i;
  }
  return text.size();
}

// ---- Masking from the parsed tree ----

// The text was parsed in place in a copy of the same length, so every value
// the tree holds starts at the offset its raw form starts at in the original.
class TreeMasker {
 public:
  TreeMasker(std::string_view original, const std::string& copy) : text_(original), base_(copy.data()) {}

  void maskAttribute(pugi::xml_attribute a) {
    size_t begin;
    if (!offsetOf(a.value(), begin) || begin == 0) return;
    char quote = text_[begin - 1];
    if (quote != '"' && quote != '\'') return;
    size_t end = text_.find(quote, begin);
    add(begin, end == std::string_view::npos ? text_.size() : end);
  }

  void maskValue(pugi::xml_node node) {
    size_t begin;
    if (!offsetOf(node.value(), begin)) return;
    size_t end = std::string_view::npos;
    switch (node.type()) {
      case pugi::node_pcdata: end = text_.find('<', begin); break;
      case pugi::node_cdata: end = text_.find("]]>", begin); break;
      case pugi::node_comment: end = text_.find("-->", begin); break;
      case pugi::node_pi: end = text_.find("?>", begin); break;
      default: return;
    }
    add(begin, end == std::string_view::npos ? text_.size() : end);
  }

  // Every attribute value and node value inside `element`, walked without
  // recursion.
  void maskInside(pugi::xml_node element) {
    pugi::xml_node node = element.first_child();
    while (node) {
      if (node.type() == pugi::node_element) {
        for (pugi::xml_attribute a : node.attributes()) maskAttribute(a);
        if (node.first_child()) {
          node = node.first_child();
          continue;
        }
      } else {
        maskValue(node);
      }
      while (node != element && !node.next_sibling()) node = node.parent();
      if (node == element) break;
      node = node.next_sibling();
    }
  }

  std::string result() const { return applySpans(text_, spans_); }

 private:
  bool offsetOf(const char* value, size_t& offset) const {
    if (value < base_ || value >= base_ + text_.size() || *value == '\0') return false;
    offset = static_cast<size_t>(value - base_);
    return true;
  }
  void add(size_t begin, size_t end) {
    if (end > begin) spans_.push_back(Span{begin, end});
  }

  std::string_view text_;
  const char* base_;
  std::vector<Span> spans_;
};

bool maskFromTree(const std::string& message, std::string& out) {
  std::string copy = message;
  pugi::xml_document doc;
  std::string error;
  if (!xml::parseDocumentInPlace(doc, copy, error)) return false;
  TreeMasker masker(message, copy);
  // Pre-order walk; a password element's inside is masked whole and skipped.
  pugi::xml_node node = doc.first_child();
  while (node) {
    bool descend = false;
    if (node.type() == pugi::node_element) {
      for (pugi::xml_attribute a : node.attributes())
        if (endsInPassword(a.name())) masker.maskAttribute(a);
      if (endsInPassword(node.name()))
        masker.maskInside(node);
      else
        descend = static_cast<bool>(node.first_child());
    }
    if (descend) {
      node = node.first_child();
      continue;
    }
    while (node.parent() != doc && !node.next_sibling()) node = node.parent();
    node = node.next_sibling();
  }
  out = masker.result();
  return true;
}
}  // namespace

std::string maskPasswordsInText(std::string_view text) {
  std::vector<Span> spans;
  // Every occurrence is looked at, also one inside a value already masked
  // (a stray quote must not hide the next secret); the spans are merged.
  RememberedSearch unquotedEnd([text](size_t at) {
    while (at < text.size() && !isSpace(text[at]) && text[at] != '>') ++at;
    return at;
  });
  RememberedSearch endTag([text](size_t at) { return passwordEndTag(text, at); });
  RememberedSearch tagClose([text](size_t at) { return text.find('>', at); });
  for (size_t i = findSuffix(text, 0); i != std::string_view::npos; i = findSuffix(text, i + kSuffix.size())) {
    size_t nameEnd = i + kSuffix.size();
    if (nameEnd < text.size() && isNameChar(text[nameEnd])) continue;  // "passwordHint" and the like
    size_t nameBegin = i;
    while (nameBegin > 0 && isNameChar(text[nameBegin - 1])) --nameBegin;
    size_t p = nameEnd;
    while (p < text.size() && isSpace(text[p])) ++p;
    if (p < text.size() && text[p] == '=') {
      // name = value
      ++p;
      while (p < text.size() && isSpace(text[p])) ++p;
      if (p >= text.size()) break;
      if (text[p] == '"' || text[p] == '\'') {
        size_t end = text.find(text[p], p + 1);
        spans.push_back(Span{p + 1, end == std::string_view::npos ? text.size() : end});
      } else {
        spans.push_back(Span{p, unquotedEnd.from(p)});
      }
      continue;
    }
    if (nameBegin > 0 && text[nameBegin - 1] == '<') {
      // A start tag: its content up to the matching end tag.
      size_t close = tagClose.from(nameEnd);
      if (close == std::string_view::npos) continue;  // later names may still carry values
      if (text[close - 1] != '/') spans.push_back(Span{close + 1, endTag.from(close + 1)});
    }
  }
  return applySpans(text, std::move(spans));
}

bool mayHoldPassword(std::string_view text) { return findSuffix(text, 0) != std::string_view::npos; }

std::string maskPasswords(const std::string& message) {
  if (!mayHoldPassword(message)) return message;
  // The scanner also runs over what the tree left: text that merely looks
  // like a password setting (inside another value, a CDATA section, a chat
  // line) is masked too; masking too much costs a log nothing.
  std::string out;
  if (maskFromTree(message, out)) return maskPasswordsInText(out);
  return maskPasswordsInText(message);
}

}  // namespace parlo::log
