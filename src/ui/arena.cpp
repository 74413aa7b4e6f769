#include "ui/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ui {

Frame_Arena::~Frame_Arena() { release(); }

bool Frame_Arena::reserve(std::string* error) {
  if (base_) return true;
  void* p = mmap(nullptr, reserve_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  base_ = static_cast<std::byte*>(p);
  used_ = committed_ = dirty_ = 0;
  return true;
}

void* Frame_Arena::alloc(size_t size, size_t align) {
  if (!base_) return nullptr;
  if (align < 16) align = 16;
  size_t start = (used_ + align - 1) & ~(align - 1);
  if (start > reserve_bytes || size > reserve_bytes - start) return nullptr;
  size_t end = start + size;
  if (end > committed_) {
    size_t want = (end + commit_step - 1) / commit_step * commit_step;
    if (want > reserve_bytes) want = reserve_bytes;
    if (mprotect(base_ + committed_, want - committed_, PROT_READ | PROT_WRITE) != 0) return nullptr;
    committed_ = want;
  }
  used_ = end;
  // Fresh pages are zero; memory an earlier allocation wrote is cleared now,
  // as it is handed out again, rather than all at once at the reset: a pass
  // of many elements would otherwise write its whole arena twice, the first
  // time long before the memory is used.
  if (start < dirty_) std::memset(base_ + start, 0, std::min(end, dirty_) - start);
  if (end > dirty_) dirty_ = end;
  return base_ + start;
}

void Frame_Arena::reset() { used_ = 0; }

void Frame_Arena::rewind(size_t mark) {
  if (!base_ || mark >= used_) return;
  used_ = mark;
}

void Frame_Arena::release() {
  if (base_) munmap(base_, reserve_bytes);
  base_ = nullptr;
  used_ = committed_ = dirty_ = 0;
}

}  // namespace ui
