#pragma once
// Large pages under the heap a loading or drawing thread allocates from. Loading
// 10,000 task files keeps some sixty megabytes of texts and records; on
// small pages each of its fifteen thousand pages costs a fault of its own
// on first touch, which on a virtual machine adds up to more than the reads
// and the parsing together. On large pages the same memory takes a few
// dozen faults. Only a hint: where the system gives no large pages, or
// keeps them for programs that ask, nothing changes but the count.

#include <cstddef>

namespace varnel {

// Asks for large pages under the heap the calling thread allocates from,
// when that heap is one of the allocator's per-thread heaps; the main heap
// and a thread sharing it are left as they are.
void heap_prefer_large_pages();

// A thread that fills its heap (64 MB) goes on in another one, which the
// hint above never reached. Given a block the calling thread just took
// from its heap, one smaller than heap_follow_most and so never mapped on
// its own, asks for large pages under the heap that holds it, once per
// heap and thread.
inline constexpr size_t heap_follow_most = size_t(64) << 10;
void heap_follow(const void* block);

}  // namespace varnel
