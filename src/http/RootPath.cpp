#include "http/RootPath.h"

#include <algorithm>
#include <vector>

#include "core/FramedList.h"

namespace parlo::http {

namespace fs = std::filesystem;

std::string toLowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string lowerExtension(const fs::path& file) { return toLowerAscii(file.extension().string()); }

namespace {

std::vector<std::string> segmentsOf(const std::string& param) {
  std::vector<std::string> out;
  std::string segment;
  for (char c : param) {
    if (c == '/' || c == '\\') {
      out.push_back(segment);
      segment.clear();
    } else {
      segment += c;
    }
  }
  out.push_back(segment);
  return out;
}

// The entry of `folder` named `name`: exactly, else the first (by name)
// whose name matches without regard to case.
std::optional<fs::path> lookUp(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path exact = folder / name;
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::vector<std::string> matches;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equalsIgnoreAsciiCase(entry, name)) matches.push_back(entry);
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return folder / matches.front();
}

}  // namespace

std::optional<fs::path> findUnderRoot(const fs::path& root, const std::string& fileParam) {
  if (fileParam.empty() || fileParam[0] == '/' || fileParam[0] == '\\') return std::nullopt;
  if (fileParam.size() >= 2 && fileParam[1] == ':') return std::nullopt;  // a drive
  if (fileParam.find('\0') != std::string::npos) return std::nullopt;
  fs::path current = root;
  for (const std::string& segment : segmentsOf(fileParam)) {
    if (segment == "..") return std::nullopt;
    if (segment.empty() || segment == ".") continue;
    auto next = lookUp(current, segment);
    if (!next) return std::nullopt;
    current = *next;
  }
  std::error_code ec;
  fs::path realRoot = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path realFile = fs::canonical(current, ec);
  if (ec || !fs::is_regular_file(realFile, ec)) return std::nullopt;
  // Still inside the root once every link is followed.
  auto [rootEnd, fileIt] = std::mismatch(realRoot.begin(), realRoot.end(), realFile.begin(), realFile.end());
  if (rootEnd != realRoot.end()) return std::nullopt;
  return current;
}

}  // namespace parlo::http
