/*
 * Decides whether a string looks like a mail address, without asking any server. The trimmed text
 * is cut at each dot and at sign, and the counts and the last two pieces then decide.
 */
#include "config/EmailCheck.h"

#include <vector>

namespace parlo::config {

namespace {
bool isValidLabel(const std::string& piece, size_t minLength) {
  // A piece of nothing but "-" and "_" is refused, as is an empty one.
  bool hasAlnum = false;
  for (unsigned char c : piece) {
    bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (!alpha && !digit && c != '-' && c != '_') return false;
    hasAlnum = hasAlnum || alpha || digit;
  }
  return hasAlnum && piece.size() >= minLength;
}
}  // namespace

bool isValidEmail(const std::string& input) {
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= ' ') --e;
  std::string text = input.substr(b, e - b);
  for (unsigned char c : text)
    if (c <= ' ' || c == '<' || c == '>' || c == '?') return false;
  std::vector<std::string> pieces(1);
  int atSigns = 0;
  for (char c : text) {
    if (c == '.' || c == '@') {
      // Refuses a leading separator and two in a row; an empty last piece is left to the length
      // test at the end.
      if (pieces.back().empty()) return false;
      if (c == '@') ++atSigns;
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  if (atSigns != 1 || pieces.size() < 3) return false;
  const std::string& last = pieces[pieces.size() - 1];
  const std::string& beforeLast = pieces[pieces.size() - 2];
  return isValidLabel(last, 2) && last.size() <= 3 && isValidLabel(beforeLast, 1);
}

}  // namespace parlo::config
