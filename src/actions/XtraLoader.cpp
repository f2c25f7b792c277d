#include "actions/XtraLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>

#include "ParloXtra.h"

namespace parlo::xtra {

namespace fs = std::filesystem;

namespace {

// dlsym also finds what the library's dependencies define (the C library's
// exit, say); a client may only reach what the plug-in itself exports.
void* ownEntry(void* handle, const char* name) {
  void* symbol = dlsym(handle, name);
  if (!symbol) return nullptr;
  Dl_info info;
  link_map* owner = nullptr;
  link_map* library = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || !owner) return nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 || !library) return nullptr;
  return owner == library ? symbol : nullptr;
}

// Opens the library and runs its acceptance check. Requires the record's
// guard held exclusive.
LoadResult openAndAccept(TXtra& record, const fs::path& xtrasFolder, const char* initEntry)
    REQUIRES(record.handleMutex) {
  if (!isPlainFileName(record.file)) return LoadResult::Missing;
  fs::path path = xtrasFolder / record.file;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return LoadResult::Missing;
  // The path always holds a "/", so dlopen never searches the library path.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return LoadResult::Missing;
  auto init = reinterpret_cast<ParloXtraInit>(ownEntry(handle, initEntry));
  if (!init) {
    dlclose(handle);
    return LoadResult::Missing;
  }
  std::string answer;
  try {
    const char* text = init(PARLO_XTRA_HOST_VALUE);
    answer = text ? text : "";
  } catch (...) {
    dlclose(handle);
    return LoadResult::Missing;
  }
  if (!checkXtraAnswer(answer)) {
    dlclose(handle);
    return LoadResult::Refused;
  }
  record.libraryHandle = handle;
  return LoadResult::Loaded;
}

}  // namespace

std::string xtraCheckCode(std::string_view token) {
  uint32_t state = PARLO_XTRA_CHECK_SEED;
  for (char c : token) {
    uint32_t byte = static_cast<unsigned char>(c);
    state = (state + byte) * PARLO_XTRA_CHECK_MULTIPLIER * state + PARLO_XTRA_CHECK_ADDEND;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(state));
  return text;
}

bool checkXtraAnswer(std::string_view text) {
  size_t hyphen = text.find('-');
  if (hyphen == std::string_view::npos) return false;
  return text.substr(hyphen + 1) == xtraCheckCode(text.substr(0, hyphen));
}

bool isPlainFileName(std::string_view file) {
  return !file.empty() && file.find('/') == std::string_view::npos && file.find("..") == std::string_view::npos;
}

void* XtraLease::entry(const char* name) const { return handle_ ? ownEntry(handle_, name) : nullptr; }

void XtraLease::release() {
  handle_ = nullptr;
  if (hold_.owns_lock()) hold_.unlock();
  hold_ = {};
}

// The shared hold moves into the lease, which the analysis cannot follow.
LoadResult loadXtra(TXtra& record, const fs::path& xtrasFolder, const char* initEntry, XtraLease& lease)
    NO_THREAD_SAFETY_ANALYSIS {
  lease.release();
  for (;;) {
    {
      std::shared_lock hold(record.handleMutex);
      if (record.libraryHandle) {
        lease.handle_ = record.libraryHandle;
        lease.hold_ = std::move(hold);
        return LoadResult::Loaded;
      }
    }
    // First use: load under the exclusive guard, so that concurrent first
    // calls load once; then take it shared like any later call.
    std::unique_lock guard(record.handleMutex);
    if (record.libraryHandle) continue;
    LoadResult result = openAndAccept(record, xtrasFolder, initEntry);
    if (result != LoadResult::Loaded) return result;
  }
}

}  // namespace parlo::xtra
