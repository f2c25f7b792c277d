#include "core/Platform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netdb.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "core/FramedList.h"
#include "core/ParserPages.h"

namespace parlo {

std::string newClientId() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t hi = rng(), lo = rng();
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 10
  // 8-4-4-4-12 upper-case hex digits: hi's sixteen, then lo's (one login
  // each, so written by hand rather than by snprintf).
  constexpr char kHex[] = "0123456789ABCDEF";
  char id[36];
  char* out = id;
  for (uint64_t half : {hi, lo}) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      *out++ = kHex[(half >> shift) & 0xF];
      size_t written = static_cast<size_t>(out - id);
      if (written == 8 || written == 13 || written == 18 || written == 23) *out++ = '-';
    }
  }
  return std::string(id, sizeof id);
}

std::vector<std::string> localAddresses() {
  std::vector<std::string> out;
  char host[256] = {};
  // The last byte is held back because a truncated host name may arrive without a terminating
  // zero.
  if (gethostname(host, sizeof host - 1) != 0) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    char text[INET_ADDRSTRLEN];
    auto* sin = reinterpret_cast<sockaddr_in*>(p->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
      std::string a = text;
      bool seen = false;
      // A resolver can list one address several times; each is kept once, in the order first seen.
      for (auto& e : out) seen = seen || e == a;
      if (!seen) out.push_back(a);
    }
  }
  freeaddrinfo(res);
  return out;
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
  return name;
}

// Each address ends with a line end, the last one too. An exception gives the same empty text as
// finding no address.
std::string localAddressText() {
  try {
    std::string text;
    for (auto& address : localAddresses()) text += address + "\r\n";
    return text;
  } catch (...) {
    return "";
  }
}

uint64_t residentSetBytes() {
  std::ifstream statm("/proc/self/statm");
  // The first two fields of statm are total and resident size in pages, hence the multiplication
  // by the page size.
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Table-driven CRC-32 in the reflected form, least significant bit first. Standard CRC-32 inverts
// the result at the end; this one does not, so its values differ from those of common tools.
uint32_t crc32NoFinalXor(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

// A 32-bit number has at most 10 decimal digits, so zeros fill the right side up to 16: 4294967295
// becomes "4294-9672-9500-0000".
std::string serverIdFromMachineText(const std::string& machineText) {
  std::string digits = std::to_string(crc32NoFinalXor(machineText));
  if (digits.size() > 16) digits.resize(16);
  digits.append(16 - digits.size(), '0');
  return digits.substr(0, 4) + "-" + digits.substr(4, 4) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4);
}

namespace {
// Returns the value of the first line that starts with the key and has a colon, without leading
// blanks, so on a multi-core machine the first processor listed counts. Empty when there is none.
std::string cpuInfoValue(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string v = line.substr(colon + 1);
    size_t b = v.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : v.substr(b);
  }
  return {};
}
}  // namespace

std::string machineServerId() {
  struct statvfs vfs {};
  if (statvfs("/", &vfs) != 0) throw std::runtime_error("file system id cannot be read");
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(vfs.f_fsid & 0xFFFFFFFFu));
  std::string identifier = cpuInfoValue("model name");
  std::string mhz = cpuInfoValue("cpu MHz");
  // The conversion stops at the decimal point: "2400.123" becomes "2400 MHz".
  if (!mhz.empty()) mhz = std::to_string(std::stol(mhz)) + " MHz";
  // The id depends on the order and exact format of these parts; changing either gives the same
  // machine another id.
  return serverIdFromMachineText(serial + identifier + mhz);
}

bool otherProgramRunning(const std::string& programName) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  std::string wanted = toUpperAscii(programName);
  bool found = false;
  pid_t self = getpid();
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries such as "self" or "meminfo" are not fully numeric and are skipped, as is this
    // process itself.
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    char target[4096];
    std::string link = std::string("/proc/") + e->d_name + "/exe";
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // Processes whose link cannot be read, for example for lack of permission, are passed over and
    // so never count as running.
    if (n <= 0) continue;
    // readlink writes no terminating zero, so the length comes from its result.
    std::string path(target, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (toUpperAscii(base) == wanted) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

void tuneMemoryAllocator() {
  // Up to 32 MiB of free memory at the top of a heap is kept; blocks below
  // 4 MiB come from the heaps (not from mmap, which maps and zeroes fresh
  // pages each time); a heap grows 4 MiB at a time.
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TOP_PAD, 4 * 1024 * 1024);
  keepParserPages();
}

}  // namespace parlo
