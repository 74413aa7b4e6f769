#pragma once
// Large pages under the heap a loading or drawing thread allocates from. Loading
// 10,000 task files keeps some sixty megabytes of texts and records; on
// small pages each of its fifteen thousand pages costs a fault of its own
// on first touch, which on a virtual machine adds up to more than the reads
// and the parsing together. On large pages the same memory takes a few
// dozen faults. Only a hint: where the system gives no large pages, or
// keeps them for programs that ask, nothing changes but the count.

namespace varnel {

// Asks for large pages under the heap the calling thread allocates from,
// when that heap is one of the allocator's per-thread heaps; the main heap
// and a thread sharing it are left as they are.
void heap_prefer_large_pages();

}  // namespace varnel
