#include "varnel/store/heap_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace varnel {

namespace {

// glibc places every per-thread heap at an address aligned to its largest
// size, 64 MB on 64-bit systems, reserved whole and made usable as it
// grows; the heap a block belongs to starts at the block's address rounded
// down to that size.
constexpr uintptr_t thread_heap_size = uintptr_t(64) << 20;
constexpr uintptr_t large_page = uintptr_t(2) << 20;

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
    // The heap's own record and the probe were written before the hint, so
    // its first 2 MB already sit on small pages, and every block carved
    // from them later would fault in alone: some five hundred faults for
    // each thread that loads, each dearer on a virtual machine than the
    // large page that replaces them. Rebuilding that stretch on a large
    // page now costs one. Where the system cannot (an older kernel, no
    // large page free, a heap not yet usable that far), it stays as it was;
    // a stretch already on a large page is left alone.
    madvise(heap, large_page, MADV_COLLAPSE);
  }
  free(probe);
}

}  // namespace varnel
