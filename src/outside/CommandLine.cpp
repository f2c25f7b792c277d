/*
 * Reads the line once from left to right, building one word at a time. Quoted and bare pieces that
 * touch join into one word: a"b c"'d' gives the single word ab cd.
 */
#include "outside/CommandLine.h"

namespace parlo::outside {

std::optional<std::vector<std::string>> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      // The word may have been moved from, so it is cleared before reuse.
      word.clear();
      inWord = false;
      continue;
    }
    // Set before the quotes are looked at, so that '' yields an empty word instead of none.
    inWord = true;
    if (c == '\\') {
      if (i + 1 < line.size()) word += line[++i];
    } else if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, end - i - 1));
      // Leaves i on the closing quote; the loop's ++i steps past it.
      i = end;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        char d = line[j];
        if (d == '\\' && j + 1 < line.size()) {
          char n = line[j + 1];
          if (n == '"' || n == '\\' || n == '$' || n == '`' || n == '\n') {
            word += n;
            ++j;
            continue;
          }
        }
        word += d;
      }
      if (j >= line.size()) return std::nullopt;
      i = j;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace parlo::outside
