#pragma once
// Spreading independent pieces of work over a few threads: each piece is
// handed out once, touches only its own result, and the caller gets control
// back when all are done, so the outcome never depends on the threads.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "varnel/store/heap_pages.h"

namespace varnel {

// The threads worth using: the cores this process may run on, at most four
// (past that the reads of small files mostly wait on each other).
inline size_t spread_threads() {
  cpu_set_t set;
  size_t cores = sched_getaffinity(0, sizeof set, &set) == 0 ? size_t(CPU_COUNT(&set)) : 1;
  return std::clamp<size_t>(cores, 1, 4);
}

// Calls `work(i)` once for every i below `count`, with at least `per_thread`
// pieces for each thread used; runs on the calling thread alone when there
// is little to do or no thread can be had.
template <class Work>
void spread(size_t count, size_t per_thread, Work&& work) {
  size_t threads = std::min(spread_threads(), per_thread ? count / per_thread : count);
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
  };
  std::vector<std::thread> pool;
  if (threads > 1) {
    pool.reserve(threads - 1);
    try {
      for (size_t k = 1; k < threads; ++k)
        pool.emplace_back([&run] {
          heap_prefer_large_pages();
          run();
        });
    } catch (const std::system_error&) {
      // Fewer helpers; the calling thread takes what they would have.
    }
  }
  run();
  for (std::thread& t : pool) t.join();
}

}  // namespace varnel
