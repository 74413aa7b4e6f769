// The pixel surface the renderer draws into, and the snapshot bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace renderer {

// Ends a surface's pixels as surface_create made them: mapped pages for a
// large surface, the heap for a small one.
struct Surface_Storage_Free {
  size_t mapped_bytes = 0;
  void operator()(uint32_t* pixels) const;
};

// Premultiplied 0xAARRGGBB pixels, packed rows, top row first.
struct Surface {
  uint32_t* pixels = nullptr;  // nil when the storage could not be allocated
  int64_t w = 0, h = 0;
  int64_t pitch = 0;       // bytes per row, always w * 4
  int64_t generation = 0;  // unique within the process
  std::unique_ptr<uint32_t[], Surface_Storage_Free> storage;
  int64_t storage_count = 0;

  std::span<uint32_t> storage_span() { return {storage.get(), size_t(storage_count)}; }
};

inline constexpr int64_t surface_max_side = 32768;

// Memory for a large pixel buffer, mapped cleared on a large-page boundary
// with large pages asked for: the first frame that writes a new buffer of
// megabytes then takes a few page faults instead of one for each 4 KB, each
// of which costs as much as writing the page several times over. Nil when
// it cannot be mapped. Buffers below `large_pages_min_bytes` are better
// taken from the heap, which reuses freed memory.
inline constexpr size_t large_pages_min_bytes = size_t(256) << 10;
inline constexpr size_t large_page_bytes = size_t(2) << 20;
void* large_pages_map(size_t bytes);
void large_pages_unmap(void* at, size_t bytes);
// Asks for large pages over the whole large pages inside a buffer taken
// elsewhere (a vector's reserved room), for the same reason.
void large_pages_advise(void* at, size_t bytes);

// A zeroed surface, or nil when a side lies outside 1..32,768.
std::unique_ptr<Surface> surface_create(int64_t w, int64_t h);
void surface_destroy(std::unique_ptr<Surface>& surface);
// Brings in every page of a surface's pixels now (they stay cleared), for a
// surface made ahead of the frame that draws it, while the thread has
// nothing else to do.
void surface_prefault(Surface& surface);

// The file a surface is saved as: a top-down 32-bit bitmap.
std::string surface_bmp_bytes(const Surface& surface);
// Writes the bitmap in one piece; false when it cannot be written.
bool surface_save_bmp(const Surface& surface, const std::string& path);

}  // namespace renderer
