#include "core/ParserPages.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace parlo {

namespace {
// pugixml's page: its memory page size unless built with another.
constexpr size_t kPageBytes = 32768;
// Each block starts with its size, so that a page is known when it comes back.
constexpr size_t kHeaderBytes = alignof(std::max_align_t);

// Set once this thread's kept page is gone (the thread ends): later pages
// are given back to the C library. Trivially destroyed, so still readable then.
thread_local bool threadEnding = false;

struct KeptPage {
  void* block = nullptr;  // with its header
  ~KeptPage() {
    threadEnding = true;
    std::free(std::exchange(block, nullptr));
  }
};
thread_local KeptPage kept;

void* withoutHeader(void* block) { return static_cast<char*>(block) + kHeaderBytes; }

void* allocate(size_t size) {
  if (size == kPageBytes && !threadEnding && kept.block) return withoutHeader(std::exchange(kept.block, nullptr));
  void* block = std::malloc(size + kHeaderBytes);
  if (!block) return nullptr;
  *static_cast<size_t*>(block) = size;
  return withoutHeader(block);
}

void deallocate(void* memory) {
  if (!memory) return;
  void* block = static_cast<char*>(memory) - kHeaderBytes;
  if (*static_cast<size_t*>(block) == kPageBytes && !threadEnding && !kept.block) {
    kept.block = block;
    return;
  }
  std::free(block);
}
}  // namespace

void keepParserPages() { pugi::set_memory_management_functions(allocate, deallocate); }

}  // namespace parlo
