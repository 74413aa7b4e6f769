// The frame element arena: one large address-space reservation that is
// committed as it fills and released whole at every pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

class Frame_Arena {
 public:
  static constexpr size_t reserve_bytes = 64ull * 1024 * 1024;
  static constexpr size_t commit_step = 1024 * 1024;

  Frame_Arena() = default;
  ~Frame_Arena();
  Frame_Arena(const Frame_Arena&) = delete;
  Frame_Arena& operator=(const Frame_Arena&) = delete;

  // Reserves the address space; on failure returns false and fills `error`.
  bool reserve(std::string* error);
  // Zero-filled, 16-byte aligned memory; nil when the reservation is full.
  void* alloc(size_t size, size_t align = 16);
  // Forgets every allocation; the reservation and the committed pages stay.
  // Memory handed out again comes back zeroed.
  void reset();
  // Forgets the allocations made since `used()` returned `mark`: scratch
  // work within a pass (measuring a block that is not built) gives its
  // memory back at once, zeroed when handed out again.
  void rewind(size_t mark);
  void release();

  size_t used() const { return used_; }
  size_t committed() const { return committed_; }
  bool reserved() const { return base_ != nullptr; }

 private:
  std::byte* base_ = nullptr;
  size_t used_ = 0;
  size_t committed_ = 0;
  size_t dirty_ = 0;  // the most bytes ever handed out: below it, zero again before reuse
};

}  // namespace ui
