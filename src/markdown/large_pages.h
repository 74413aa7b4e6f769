#pragma once
// Room for the arrays of a parse that grow large, asked for in huge pages. A
// megabyte of hostile text (lists nested on one line, thousands of items) makes a
// block per byte, over a hundred megabytes, and touching fresh memory one 4 KB page
// at a time costs a page fault each: on a virtual machine that was most of the first
// parse of such a body (seconds), where a 2 MB page costs about as much as a small
// one. Only a hint: where the system has no huge pages, nothing changes. Internal to
// the package.

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace markdown {

// Arrays smaller than this stay on small pages: the hint is a system call, and a
// huge page would mostly hold nothing.
inline constexpr size_t large_array_bytes = size_t(4) << 20;

inline void advise_huge_pages(const void *data, size_t bytes) {
  constexpr uintptr_t page = 4096;
  uintptr_t first = (uintptr_t(data) + page - 1) & ~(page - 1);
  uintptr_t last = (uintptr_t(data) + bytes) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

// reserve(), with a large array's memory advised to be huge pages before the
// elements are copied in (copying first would touch half of it in small pages).
template <typename Array> void reserve_large(Array &array, size_t count) {
  if (count <= array.capacity()) return;
  if (count * sizeof(typename Array::value_type) < large_array_bytes) {
    array.reserve(count);
    return;
  }
  Array larger;
  larger.reserve(count);
  advise_huge_pages(larger.data(), larger.capacity() * sizeof(typename Array::value_type));
  larger.insert(larger.end(), array.begin(), array.end());
  array.swap(larger);
}

// Room for `count` elements, growing at least as appending would (doubling), so
// that asking before every text of a long document stays linear.
template <typename Array> void reserve_ahead(Array &array, size_t count) {
  if (count > array.capacity()) reserve_large(array, std::max(count, 2 * array.capacity()));
}

// Before appending one element: grows the array as it would grow by itself, but
// through reserve_large, so a hostile body's arrays land on huge pages.
template <typename Array> void make_room(Array &array) {
  if (array.size() == array.capacity()) reserve_large(array, std::max<size_t>(16, array.capacity() * 2));
}

} // namespace markdown
