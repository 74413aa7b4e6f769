#include "varnel/store/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

namespace varnel {

namespace {

// glibc places every per-thread heap at an address aligned to its largest
// size, 64 MB on 64-bit systems, reserved whole and made usable as it
// grows; the heap a block belongs to starts at the block's address rounded
// down to that size.
constexpr uintptr_t thread_heap_size = uintptr_t(64) << 20;
constexpr uintptr_t large_page = uintptr_t(2) << 20;
// Below the allocator's threshold for mapping a block on its own (128 KB),
// so that a filler comes from the heap itself.
constexpr size_t filler_size = size_t(96) << 10;

// The per-thread heaps this thread asked for large pages under, the last
// first; a few suffice, as a thread that fills one goes on in the next.
thread_local uintptr_t asked_heaps[4] = {};

// The heaps whose first 2 MB were taken up, and the fillers that took
// them, kept for the life of the process (and reachable, for a leak check).
std::mutex filled_lock;
std::vector<uintptr_t>* filled_heaps = nullptr;
std::vector<void*>* fillers = nullptr;

// The heap's own record and the blocks carved before the hint sit on small
// pages, so every block later carved from the rest of its first 2 MB would
// fault in alone: some five hundred faults for a thread that fills them,
// each dearer on a virtual machine than a large page. That rest is taken
// up by blocks that are never written (only their headers are), and what
// the thread allocates next lies on large pages. A heap is filled once,
// whichever thread uses it after.
void heap_fill_small_pages(uintptr_t base) {
  std::lock_guard lock(filled_lock);
  if (!filled_heaps) {
    filled_heaps = new std::vector<uintptr_t>;
    fillers = new std::vector<void*>;
  }
  if (std::find(filled_heaps->begin(), filled_heaps->end(), base) != filled_heaps->end()) return;
  filled_heaps->push_back(base);
  for (int k = 0; k < int(large_page / filler_size) + 2; ++k) {
    void* filler = malloc(filler_size);
    if (!filler) return;
    const auto at = reinterpret_cast<uintptr_t>(filler);
    // A block from elsewhere (another heap of the arena, a free block) fills
    // nothing here: it goes back.
    if (at < base || at >= base + large_page) {
      free(filler);
      return;
    }
    fillers->push_back(filler);
    if (at + filler_size >= base + large_page) return;
  }
}

// Asks for large pages under the per-thread heap that holds `at`, unless
// this thread asked for it already.
void heap_ask(uintptr_t at) {
  // The main heap grows from below the program break; per-thread heaps are
  // mapped far above it.
  if (at <= reinterpret_cast<uintptr_t>(sbrk(0))) return;
  const uintptr_t base = at & ~(thread_heap_size - 1);
  if (std::find(std::begin(asked_heaps), std::end(asked_heaps), base) != std::end(asked_heaps)) return;
  std::copy_backward(std::begin(asked_heaps), std::end(asked_heaps) - 1, std::end(asked_heaps));
  asked_heaps[0] = base;
  // The part not yet usable takes the hint as well, for when it becomes so.
  madvise(reinterpret_cast<void*>(base), thread_heap_size, MADV_HUGEPAGE);
  heap_fill_small_pages(base);
}

}  // namespace

void process_memory_setup() {
  // glibc's largest threshold on 64-bit systems: half a per-thread heap.
  mallopt(M_MMAP_THRESHOLD, int(thread_heap_size / 2));
  mallopt(M_TOP_PAD, int(thread_heap_size));
  mallopt(M_TRIM_THRESHOLD, int(2 * thread_heap_size));
  // The main heap lies below the program break and grows by moving it: a
  // block taken and freed now moves it past a top pad's worth at once, and
  // the hint then covers all of that. What lies beyond (a heap grown
  // further) stays on small pages; what is never touched costs nothing.
  constexpr size_t block_size = thread_heap_size / 4;
  const auto low = reinterpret_cast<uintptr_t>(sbrk(0));
  void* block = malloc(block_size);
  const auto high = reinterpret_cast<uintptr_t>(sbrk(0));
  const auto at = reinterpret_cast<uintptr_t>(block);
  // The block begins in the free end of the heap, below the old break: one
  // mapped apart, or a break that did not move, says the heap is not where
  // this looks.
  const bool in_heap = block && high > low && at + block_size <= high;
  free(block);
  if (!in_heap) return;
  const uintptr_t from = (low + large_page - 1) & ~(large_page - 1);
  const uintptr_t to = high & ~(large_page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void heap_prefer_large_pages() {
  void* probe = malloc(64);
  if (!probe) return;
  heap_ask(reinterpret_cast<uintptr_t>(probe));
  free(probe);
}

void heap_follow(const void* block) { heap_ask(reinterpret_cast<uintptr_t>(block)); }

}  // namespace varnel
