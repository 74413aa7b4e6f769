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

// Sets the allocator up for the process, on its main thread before
// anything is loaded. Blocks up to the largest a per-thread heap can hold
// come from the heaps rather than being mapped each on its own, which a
// window's first frames would otherwise do for every array as long as a
// project (and the system would clear every page of each anew); the heaps
// grow in large steps and keep what is freed, sparing the system calls of
// growing them page by page; and the main heap is grown once ahead to the
// size a window of thousands of tasks draws from, with large pages asked
// for under it.
void process_memory_setup();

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
