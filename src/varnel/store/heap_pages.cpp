#include "varnel/store/heap_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace varnel {

namespace {

// glibc places every per-thread heap at an address aligned to its largest
// size, 64 MB on 64-bit systems, reserved whole and made usable as it
// grows; the heap a block belongs to starts at the block's address rounded
// down to that size.
constexpr uintptr_t thread_heap_size = uintptr_t(64) << 20;

}  // namespace

void heap_prefer_large_pages() {
  void* probe = malloc(64);
  if (!probe) return;
  const auto at = reinterpret_cast<uintptr_t>(probe);
  // The main heap grows from below the program break; per-thread heaps are
  // mapped far above it.
  const auto brk_top = reinterpret_cast<uintptr_t>(sbrk(0));
  if (at > brk_top) {
    void* heap = reinterpret_cast<void*>(at & ~(thread_heap_size - 1));
    // The part not yet usable takes the hint as well, for when it becomes so.
    madvise(heap, thread_heap_size, MADV_HUGEPAGE);
  }
  free(probe);
}

}  // namespace varnel
