#include "renderer/surface.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace renderer {

namespace {
std::atomic<int64_t> surface_generation{0};
constexpr size_t large_page = large_page_bytes;

void put_u16(std::string& out, size_t at, uint16_t v) {
  out[at] = char(v & 0xff);
  out[at + 1] = char(v >> 8);
}

void put_u32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xff);
}

// The length mapped for a buffer of `bytes`. A part of a large page past
// the last whole one would lie on small pages, each faulted in alone: a
// window of 1280 by 760 pixels would take some five hundred faults beyond
// its one large page. A part of at least half a large page is mapped whole,
// so that it lies on a large page too.
size_t large_pages_span(size_t bytes) {
  const size_t part = bytes % large_page;
  return part >= large_page / 2 ? bytes - part + large_page : bytes;
}

}  // namespace

void* large_pages_map(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * large_page) return nullptr;
  const size_t span = large_pages_span(bytes);
  void* at = mmap(nullptr, span + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t aligned = (start + large_page - 1) & ~uintptr_t(large_page - 1);
  if (aligned > start) munmap(at, aligned - start);
  if (size_t tail = start + span + large_page - (aligned + span)) munmap(reinterpret_cast<void*>(aligned + span), tail);
  madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void large_pages_unmap(void* at, size_t bytes) {
  if (at) munmap(at, large_pages_span(bytes));
}

void large_pages_advise(void* at, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t from = (start + large_page - 1) & ~uintptr_t(large_page - 1);
  const uintptr_t to = (start + bytes) & ~uintptr_t(large_page - 1);
  if (at && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void Surface_Storage_Free::operator()(uint32_t* pixels) const {
  if (mapped_bytes) large_pages_unmap(pixels, mapped_bytes);
  else std::free(pixels);
}

std::unique_ptr<Surface> surface_create(int64_t w, int64_t h) {
  if (w < 1 || w > surface_max_side || h < 1 || h > surface_max_side) return nullptr;
  auto surface = std::make_unique<Surface>();
  const size_t bytes = size_t(w * h) * sizeof(uint32_t);
  if (bytes >= large_pages_min_bytes) {
    // Pages the system maps cleared: a window-sized surface is touched first
    // by the threads that draw it, not whole by this thread clearing it
    // before drawing starts.
    if (void* at = large_pages_map(bytes)) surface->storage = {static_cast<uint32_t*>(at), Surface_Storage_Free{bytes}};
  } else {
    surface->storage.reset(static_cast<uint32_t*>(std::calloc(size_t(w * h), sizeof(uint32_t))));
  }
  if (surface->storage) surface->storage_count = w * h;
  surface->pixels = surface->storage.get();
  surface->w = w;
  surface->h = h;
  surface->pitch = w * 4;
  surface->generation = surface_generation.fetch_add(1) + 1;
  return surface;
}

void surface_destroy(std::unique_ptr<Surface>& surface) { surface.reset(); }

void surface_prefault(Surface& surface) {
  // Written through rather than populated in one call, which would hold the
  // process's memory map against every other thread's growth all along.
  if (surface.pixels) std::memset(surface.pixels, 0, size_t(surface.storage_count) * sizeof(uint32_t));
}

std::string surface_bmp_bytes(const Surface& surface) {
  const uint64_t data_size = uint64_t(surface.w) * uint64_t(surface.h) * 4;
  std::string out(54 + data_size, '\0');
  out[0] = 'B';
  out[1] = 'M';
  put_u32(out, 2, uint32_t(data_size + 54));
  put_u32(out, 10, 54);
  put_u32(out, 14, 40);
  put_u32(out, 18, uint32_t(int32_t(surface.w)));
  put_u32(out, 22, uint32_t(-int32_t(surface.h)));
  put_u16(out, 26, 1);
  put_u16(out, 28, 32);
  put_u32(out, 34, uint32_t(data_size));
  if (surface.pixels && data_size) {
    // Little-endian: each 0xAARRGGBB value is stored blue, green, red, alpha.
    for (int64_t row = 0; row < surface.h; ++row) {
      std::memcpy(&out[54 + size_t(row * surface.w * 4)],
                  reinterpret_cast<const char*>(surface.pixels) + row * surface.pitch,
                  size_t(surface.w * 4));
    }
  }
  return out;
}

bool surface_save_bmp(const Surface& surface, const std::string& path) {
  if (!surface.pixels) return false;
  std::string bytes;
  try {
    bytes = surface_bmp_bytes(surface);
  } catch (const std::bad_alloc&) {
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

}  // namespace renderer
