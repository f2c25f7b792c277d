#pragma once
// Loading plug-in libraries (xtras) on first use, the acceptance check of
// their init text, and the look-up of their entries. Shared by the socket
// server's xtra action and the HTTP server.
//
// Thread safe: a record's library is loaded once under the record's guard
// (TXtra::handleMutex, taken exclusive), and every use holds the guard shared
// through an XtraLease, so the registry's clear (which unloads under the
// guard, exclusive) waits until calls in progress have returned. Never log or
// wait for the main thread while holding a lease.
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/Model.h"

namespace parlo::xtra {

// xtraCheckCode: the check state over the token's bytes, in upper-case
// hexadecimal without leading zeros.
std::string xtraCheckCode(std::string_view token);
// The acceptance text "token-code" of a plug-in's init entry.
bool checkXtraAnswer(std::string_view text);

// A plug-in file name stays inside the xtras folder: not empty, no "/", no "..".
bool isPlainFileName(std::string_view file);

enum class LoadResult {
  Loaded,   // the lease holds the library
  Missing,  // no such file, the file does not load, or it lacks the init entry
  Refused,  // the init text failed the acceptance check; the library was unloaded
};

// A loaded library in use: while the lease lives, the library stays loaded.
class XtraLease {
 public:
  XtraLease() = default;
  explicit operator bool() const { return handle_ != nullptr; }
  // The address of an entry that the library itself defines (not one of the
  // libraries it depends on), or nullptr.
  void* entry(const char* name) const;
  // Ends the use early.
  void release();

 private:
  friend LoadResult loadXtra(TXtra&, const std::filesystem::path&, const char*, XtraLease&);
  std::shared_lock<SharedMutex> hold_;
  void* handle_ = nullptr;
};

// loadXtra: the record's library, loaded from `xtrasFolder`/record.file and
// accepted through `initEntry` on first use ("iniSocketXtra" for socket
// plug-ins, "iniHttpXtra" for HTTP ones). A missing or refused library leaves
// the record unloaded, so the next use tries again.
LoadResult loadXtra(TXtra& record, const std::filesystem::path& xtrasFolder, const char* initEntry, XtraLease& lease);

}  // namespace parlo::xtra
