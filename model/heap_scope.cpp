#include "model/heap_scope.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include <atomic>

namespace vrlp {

namespace {
std::atomic<int> g_depth{0};
// Free memory at the top of the heap is kept up to this much.
constexpr int KEPT = 64 << 20;
// Blocks from this size on get pages of their own, given back when freed:
// the largest sample buffers, which would otherwise hold the heap up.
constexpr int OWN_PAGES = 4 << 20;
// The library's own threshold for giving back the top of the heap.
constexpr int USUAL_TRIM = 128 << 10;
}  // namespace

KeepHeapScope::KeepHeapScope() {
  if (g_depth.fetch_add(1) == 0) {
    ::mallopt(M_MMAP_THRESHOLD, OWN_PAGES);
    ::mallopt(M_TRIM_THRESHOLD, KEPT);
  }
}

KeepHeapScope::~KeepHeapScope() {
  if (g_depth.fetch_sub(1) == 1) {
    ::mallopt(M_TRIM_THRESHOLD, USUAL_TRIM);
    ::malloc_trim(0);
  }
}

void hint_large_array(void* data, unsigned long bytes) {
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  const uintptr_t from = (uintptr_t(data) + huge - 1) & ~(huge - 1);
  const uintptr_t to = (uintptr_t(data) + bytes) & ~(huge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace vrlp
