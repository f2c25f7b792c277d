#include "http/RootPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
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

// An entry of a folder and its own status (a link not followed).
struct Entry {
  fs::path path;
  struct stat status {};
};

// The entry of `folder` named `name`: exactly, else the first (by name)
// whose name matches without regard to case.
std::optional<Entry> lookUp(const fs::path& folder, const std::string& name) {
  Entry out{folder / name};
  if (::lstat(out.path.c_str(), &out.status) == 0) return out;
  std::error_code ec;
  std::vector<std::string> matches;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equalsIgnoreAsciiCase(entry, name)) matches.push_back(entry);
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  out.path = folder / matches.front();
  if (::lstat(out.path.c_str(), &out.status) != 0) return std::nullopt;
  return out;
}

// What `p` names once every symbolic link is followed, and its status. The
// kernel resolves the path once (an O_PATH descriptor opens nothing) and
// names the result; without /proc the path is resolved a segment at a time.
struct Resolved {
  fs::path real;
  struct stat status {};
};
std::optional<Resolved> resolve(const fs::path& p) {
  int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Resolved out;
  bool ok = ::fstat(fd, &out.status) == 0;
  char link[32];
  char real[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ok ? ::readlink(link, real, sizeof real) : -1;
  ::close(fd);
  if (!ok) return std::nullopt;
  if (n > 0 && static_cast<size_t>(n) < sizeof real && real[0] == '/') {
    out.real.assign(real, real + n);
    return out;
  }
  std::error_code ec;
  out.real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return out;
}

}  // namespace

std::optional<RootFile> findUnderRoot(const fs::path& root, const std::string& fileParam) {
  if (fileParam.empty() || fileParam[0] == '/' || fileParam[0] == '\\') return std::nullopt;
  if (fileParam.size() >= 2 && fileParam[1] == ':') return std::nullopt;  // a drive
  if (fileParam.find('\0') != std::string::npos) return std::nullopt;
  // Found segment by segment, without a symbolic link on the way, the file
  // is under the root as it stands; through a link, the real paths decide.
  std::optional<Entry> found;
  bool throughLink = false;
  for (const std::string& segment : segmentsOf(fileParam)) {
    if (segment == "..") return std::nullopt;
    if (segment.empty() || segment == ".") continue;
    found = lookUp(found ? found->path : root, segment);
    if (!found) return std::nullopt;
    throughLink = throughLink || S_ISLNK(found->status.st_mode);
  }
  if (!found) return std::nullopt;  // the root itself
  if (!throughLink) {
    if (!S_ISREG(found->status.st_mode)) return std::nullopt;
    return RootFile{found->path, static_cast<uintmax_t>(found->status.st_size)};
  }
  auto realRoot = resolve(root);
  if (!realRoot) return std::nullopt;
  auto realFile = resolve(found->path);
  if (!realFile || !S_ISREG(realFile->status.st_mode)) return std::nullopt;
  // Still inside the root once every link is followed.
  const fs::path& r = realRoot->real;
  const fs::path& f = realFile->real;
  if (std::mismatch(r.begin(), r.end(), f.begin(), f.end()).first != r.end()) return std::nullopt;
  return RootFile{found->path, static_cast<uintmax_t>(realFile->status.st_size)};
}

}  // namespace parlo::http
