#include "renderer/damage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <tuple>

#include "renderer/cairo_backend.h"
#include "renderer/renderer.h"

namespace renderer {

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool points_usable(const Prepared& prepared, const Command& c) {
  return c.points_count > 0 && uint64_t(c.points_offset) + c.points_count <= prepared.path_points.size();
}

template <typename T>
void free_vector(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

Damage_Region tile_rect(const Damage& d, int64_t t) {
  const int64_t col = t % d.columns, row = t / d.columns;
  return {col * tile_size, row * tile_size, std::min(col * tile_size + tile_size, d.width),
          std::min(row * tile_size + tile_size, d.height)};
}

bool inside(const Damage_Region& inner, const Damage_Region& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

Damage_Region shifted(Damage_Region r, int64_t dx, int64_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// A move in device pixels as whole logical pixels (a move that is not whole
// is refused).
int64_t logical_shift(int64_t device, float scale) { return round_half_away(double(device) / scale); }

}  // namespace

bool region_empty(const Damage_Region& r) { return r.left >= r.right || r.top >= r.bottom; }

bool regions_intersect(const Damage_Region& a, const Damage_Region& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool damage_ensure(Damage& d, int64_t width, int64_t height, float scale) {
  const int64_t columns = (width + tile_size - 1) / tile_size;
  const int64_t rows = (height + tile_size - 1) / tile_size;
  const int64_t n = columns * rows;
  if (width >= 1 && height >= 1 && n <= max_tiles) {
    if (width == d.width && height == d.height && scale == d.scale && n == int64_t(d.current.size()) && n > 0) {
      return true;
    }
    d.current.assign(size_t(n), 0);
    d.previous.assign(size_t(n), 0);
    d.dirty.assign(size_t(n), 0);
    d.scroll_keep.assign(size_t(n), 0);
    d.columns = columns;
    d.rows = rows;
    d.width = width;
    d.height = height;
    d.scale = scale;
    d.valid = false;
    d.dirty_count = 0;
    return true;
  }
  free_vector(d.current);
  free_vector(d.previous);
  free_vector(d.dirty);
  free_vector(d.scroll_keep);
  d.columns = d.rows = 0;
  d.width = d.height = 0;
  d.scale = 0;
  d.dirty_count = 0;
  d.valid = false;
  return false;
}

void damage_destroy(Damage& d) { d = Damage{}; }

Damage_Region command_bounds(const Command& c, std::span<const Vec2> points, bool usable, float scale,
                             int64_t width, int64_t height) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, widen = 0;
  bool test_empty = true;
  switch (c.kind) {
    case Command_Kind::Solid_Rect:
    case Command_Kind::Rounded_Rect:
    case Command_Kind::Linear_Gradient:
    case Command_Kind::Radial_Gradient:
    case Command_Kind::Image:
    case Command_Kind::Dashed_Rule:
      x0 = double(c.x), y0 = double(c.y), x1 = double(c.x + c.width), y1 = double(c.y + c.height);
      break;
    case Command_Kind::Line:
      x0 = std::min(c.line_start.x, c.line_end.x), x1 = std::max(c.line_start.x, c.line_end.x);
      y0 = std::min(c.line_start.y, c.line_end.y), y1 = std::max(c.line_start.y, c.line_end.y);
      widen = double(c.line_width) * 0.5 + 1;
      test_empty = false;
      break;
    case Command_Kind::Glyph_Run:
      x0 = double(c.x), y0 = double(c.y), x1 = double(c.x + c.width), y1 = double(c.y + c.height);
      widen = std::max(double(c.font_size), 1.0);
      break;
    case Command_Kind::Rounded_Outline:
      x0 = double(c.x), y0 = double(c.y), x1 = double(c.x + c.width), y1 = double(c.y + c.height);
      widen = std::max(double(c.line_width), 1.0) * 0.5 + 1;
      break;
    case Command_Kind::Path_Fill:
    case Command_Kind::Path_Stroke: {
      if (!usable) return {0, 0, width, height};
      x0 = x1 = points[0].x;
      y0 = y1 = points[0].y;
      for (const Vec2& p : points) {
        x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
        y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
      }
      widen = c.kind == Command_Kind::Path_Fill ? 1.0 : double(c.line_width) * 0.5 + 1;
      test_empty = false;
      break;
    }
    case Command_Kind::Shadow: {
      x0 = double(c.x), y0 = double(c.y), x1 = double(c.x + c.width), y1 = double(c.y + c.height);
      int64_t e = shadow_extent(c.line_width, scale) + std::abs(c.y2);
      if ((c.secondary_color >> 24) != 0) e = std::max(e, shadow_extent(c.font_size, scale) + std::abs(c.x2));
      widen = double(e);
      break;
    }
    default:
      return {};
  }
  x0 -= widen, y0 -= widen, x1 += widen, y1 += widen;
  if (test_empty && !(x1 - x0 > 0 && y1 - y0 > 0)) return {};
  x0 += c.offset_x, x1 += c.offset_x, y0 += c.offset_y, y1 += c.offset_y;
  if (c.rotation != 0) {
    const double cx = double(c.offset_x) + c.pivot.x, cy = double(c.offset_y) + c.pivot.y;
    const double co = std::cos(double(c.rotation)), si = std::sin(double(c.rotation));
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    double nx0 = INFINITY, ny0 = INFINITY, nx1 = -INFINITY, ny1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
      const double dx = xs[i] - cx, dy = ys[i] - cy;
      const double rx = cx + dx * co - dy * si, ry = cy + dx * si + dy * co;
      nx0 = std::min(nx0, rx), nx1 = std::max(nx1, rx), ny0 = std::min(ny0, ry), ny1 = std::max(ny1, ry);
    }
    x0 = nx0, x1 = nx1, y0 = ny0, y1 = ny1;
  }
  if (c.has_clip) {
    x0 = std::max(x0, double(c.clip_x) + c.offset_x);
    y0 = std::max(y0, double(c.clip_y) + c.offset_y);
    x1 = std::min(x1, double(c.clip_x + c.clip_width) + c.offset_x);
    y1 = std::min(y1, double(c.clip_y + c.clip_height) + c.offset_y);
  }
  const double s = scale;
  // Ordered comparisons so that NaN coordinates end up as empty bounds.
  const double l = std::floor(x0 * s) - 1, t = std::floor(y0 * s) - 1;
  const double r = std::ceil(x1 * s) + 1, b = std::ceil(y1 * s) + 1;
  if (!(l < r && t < b)) return {};
  Damage_Region out;
  out.left = l > 0 ? (l < double(width) ? int64_t(l) : width) : 0;
  out.top = t > 0 ? (t < double(height) ? int64_t(t) : height) : 0;
  out.right = r < double(width) ? (r > 0 ? int64_t(r) : 0) : width;
  out.bottom = b < double(height) ? (b > 0 ? int64_t(b) : 0) : height;
  if (region_empty(out)) return {};
  return out;
}

bool command_is_opaque_base(const Command& c, int64_t clip_w, int64_t clip_h) {
  if (c.rotation != 0) return false;
  if (c.has_clip && !(c.clip_x <= 0 && c.clip_y <= 0 && c.clip_x + c.clip_width >= clip_w &&
                      c.clip_y + c.clip_height >= clip_h)) {
    return false;
  }
  const double ox = c.offset_x, oy = c.offset_y;
  if (!(double(c.x) + ox <= 0 && double(c.y) + oy <= 0 && double(c.x) + ox + double(c.width) >= double(clip_w) &&
        double(c.y) + oy + double(c.height) >= double(clip_h))) {
    return false;
  }
  // Global alpha below 1 lets what lies beneath show through, for a copy too.
  if (!((c.comp_op == Comp_Op::Src_Copy || c.comp_op == Comp_Op::Src_Over) && c.alpha >= 1)) return false;
  const bool copy = c.comp_op == Comp_Op::Src_Copy;
  const bool opaque1 = (c.primary_color >> 24) == 0xFF;
  const bool opaque2 = (c.secondary_color >> 24) == 0xFF;
  switch (c.kind) {
    case Command_Kind::Solid_Rect: return copy || opaque1;
    case Command_Kind::Rounded_Rect: return c.radius == 0 && (copy || opaque1);
    case Command_Kind::Linear_Gradient:
    case Command_Kind::Radial_Gradient: return c.radius == 0 && (copy || (opaque1 && opaque2));
    default: return false;
  }
}

void damage_emit_region(Damage& d, const Damage_Region& region) { d.regions.push_back(region); }

void damage_open_run(Damage& d, int64_t row, int64_t first, int64_t last) {
  if (first >= last) return;
  for (const Damage_Open& o : d.open) {
    if (o.first == first && o.last == last) {
      d.next_open.push_back({first, last, o.top});
      return;
    }
  }
  d.next_open.push_back({first, last, row});
}

void damage_finish_row(Damage& d, int64_t row) {
  for (const Damage_Open& o : d.open) {
    bool continues = false;
    for (const Damage_Open& n : d.next_open) continues = continues || (n.first == o.first && n.last == o.last);
    if (!continues) {
      damage_emit_region(d, {o.first * tile_size, o.top * tile_size, std::min(d.width, o.last * tile_size),
                             std::min(d.height, row * tile_size)});
    }
  }
  d.open.swap(d.next_open);
  d.next_open.clear();
}

void damage_build_regions(Damage& d) {
  d.regions.clear();
  d.open.clear();
  d.next_open.clear();
  if (d.dirty_count == 0 || d.columns == 0) return;
  int64_t prev_row = -1, prev_col = -1, run_first = 0;
  for (int64_t i = 0; i < d.dirty_count; ++i) {
    const int64_t t = d.dirty[size_t(i)];
    const int64_t r = t / d.columns, c = t % d.columns;
    if (r != prev_row) {
      if (prev_row >= 0) {
        damage_open_run(d, prev_row, run_first, prev_col + 1);
        damage_finish_row(d, prev_row);
        // A row without dirty tiles ends every region above it.
        if (r > prev_row + 1) damage_finish_row(d, prev_row + 1);
      }
      run_first = c;
    } else if (c != prev_col + 1) {
      damage_open_run(d, r, run_first, prev_col + 1);
      run_first = c;
    }
    prev_row = r;
    prev_col = c;
  }
  damage_open_run(d, prev_row, run_first, prev_col + 1);
  damage_finish_row(d, prev_row);
  for (const Damage_Open& o : d.open) {
    damage_emit_region(d, {o.first * tile_size, o.top * tile_size, std::min(d.width, o.last * tile_size),
                           std::min(d.height, (prev_row + 1) * tile_size)});
  }
  d.open.clear();
}

void damage_region_parts(std::span<const Damage_Region> regions, int64_t pieces, std::vector<Damage_Region>& out) {
  out.clear();
  // Every part draws each command that meets it: smaller parts would cost
  // more in drawing the same commands again than they share out.
  constexpr int64_t min_area = 16 * tile_size * tile_size;
  auto area = [](const Damage_Region& r) { return (r.right - r.left) * (r.bottom - r.top); };
  int64_t total = 0;
  for (const Damage_Region& r : regions) total += area(r);
  const int64_t target = std::max(min_area, total / std::max<int64_t>(pieces, 1));
  for (const Damage_Region& r : regions) {
    const int64_t wanted = pieces > 1 ? std::max<int64_t>(1, (area(r) + target / 2) / target) : 1;
    const int64_t tiles_x = (r.right - r.left + tile_size - 1) / tile_size;
    const int64_t tiles_y = (r.bottom - r.top + tile_size - 1) / tile_size;
    // Cut the longer side first: its parts meet fewer commands each.
    int64_t nx = 1, ny = 1;
    if (tiles_x >= tiles_y) {
      nx = std::min(wanted, tiles_x);
      ny = std::min((wanted + nx - 1) / nx, tiles_y);
    } else {
      ny = std::min(wanted, tiles_y);
      nx = std::min((wanted + ny - 1) / ny, tiles_x);
    }
    auto edge = [](int64_t from, int64_t to, int64_t tiles, int64_t i, int64_t n) {
      return i == n ? to : from + tile_size * (i * tiles / n);
    };
    for (int64_t j = 0; j < ny; ++j) {
      for (int64_t i = 0; i < nx; ++i) {
        out.push_back({edge(r.left, r.right, tiles_x, i, nx), edge(r.top, r.bottom, tiles_y, j, ny),
                       edge(r.left, r.right, tiles_x, i + 1, nx), edge(r.top, r.bottom, tiles_y, j + 1, ny)});
      }
    }
  }
}

// ---- Scroll moves ----

void scroll_keep_mark(Damage& d, Damage_Region rect) {
  if (d.scroll_keep.empty()) return;
  rect.left = std::max<int64_t>(rect.left, 0);
  rect.top = std::max<int64_t>(rect.top, 0);
  rect.right = std::min(rect.right, d.width);
  rect.bottom = std::min(rect.bottom, d.height);
  if (region_empty(rect)) return;
  for (int64_t row = rect.top / tile_size; row <= (rect.bottom - 1) / tile_size; ++row) {
    for (int64_t col = rect.left / tile_size; col <= (rect.right - 1) / tile_size; ++col) {
      d.scroll_keep[size_t(row * d.columns + col)] = 1;
    }
  }
}

void Hash_Counts::reset(int64_t count) {
  counts.clear();
  counts.reserve(size_t(std::max<int64_t>(count, 0)));
}

void Hash_Counts::add(uint64_t hash) { ++counts[hash]; }

bool Hash_Counts::take(uint64_t hash) {
  const auto it = counts.find(hash);
  if (it == counts.end() || it->second == 0) return false;
  --it->second;
  return true;
}

uint32_t Hash_Counts::count(uint64_t hash) const {
  const auto it = counts.find(hash);
  return it == counts.end() ? 0 : it->second;
}

namespace {

// The device pixels a plain (unrotated) rectangle fills: its edges and its
// clip's land on whole device pixels (snapped at fractional scales).
Damage_Region solid_rect_pixels(const Command& c, float scale) {
  auto edges = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
    const double s = scale;
    Damage_Region r{round_half_away((double(x) + c.offset_x) * s), round_half_away((double(y) + c.offset_y) * s),
                    round_half_away((double(x + w) + c.offset_x) * s),
                    round_half_away((double(y + h) + c.offset_y) * s)};
    if (r.right <= r.left && w >= 1) r.right = r.left + 1;
    if (r.bottom <= r.top && h >= 1) r.bottom = r.top + 1;
    return r;
  };
  Damage_Region r = edges(c.x, c.y, c.width, c.height);
  if (c.has_clip) {
    const Damage_Region k = edges(c.clip_x, c.clip_y, c.clip_width, c.clip_height);
    r = {std::max(r.left, k.left), std::max(r.top, k.top), std::min(r.right, k.right), std::min(r.bottom, k.bottom)};
  }
  return r;
}

// Marks where a uniform box that stayed in place differs from its moved copy:
// the strips the move swept across its two edges.
void mark_edge_strips(Damage& d, const Damage_Region& b, int64_t dx, int64_t dy) {
  if (region_empty(b)) return;
  if (dy != 0) {
    for (int64_t e : {b.top, b.bottom}) scroll_keep_mark(d, {b.left, std::min(e, e + dy), b.right, std::max(e, e + dy)});
  } else {
    for (int64_t e : {b.left, b.right}) scroll_keep_mark(d, {std::min(e, e + dx), b.top, std::max(e, e + dx), b.bottom});
  }
}

struct Pixel_Move {
  Surface* surface = nullptr;
  Damage_Region moved;  // the pixels that receive moved ones
  int64_t dx = 0, dy = 0;
  int64_t parts = 1;
  const Move_Span* spans = nullptr;
  const int64_t* row_spans = nullptr;  // per tile row, its first span; the next row's first ends it
};

// Copies the spans of row y from where its pixels were before the move, in
// the order in which a span never reads pixels another span of the row
// already overwrote.
void move_row(const Pixel_Move& m, uint8_t* base, int64_t y) {
  const int64_t pitch = m.surface->pitch;
  const int64_t row = y / tile_size;
  const int64_t first = m.row_spans[row], last = m.row_spans[row + 1];
  for (int64_t k = 0; k < last - first; ++k) {
    const Move_Span& span = m.spans[m.dx > 0 ? last - 1 - k : first + k];
    std::memmove(base + y * pitch + span.x0 * 4, base + (y - m.dy) * pitch + (span.x0 - m.dx) * 4,
                 size_t(span.x1 - span.x0) * 4);
  }
}

// One part of the move, copying whole rows (or their spans). A horizontal
// move keeps within each row, so the parts are bands of rows. In a vertical
// move of s rows, row y receives row y + s (content moving up), which itself
// receives row y + 2s: every chain of rows s apart is copied in order along
// the chain, and the chains are shared between the parts by their remainder,
// so no part reads a row that another part writes.
void move_pixels_part(void* data, size_t part) {
  const Pixel_Move& m = *static_cast<const Pixel_Move*>(data);
  auto* base = reinterpret_cast<uint8_t*>(m.surface->pixels);
  const Damage_Region& r = m.moved;
  const int64_t p = int64_t(part);
  if (m.dy == 0) {
    const int64_t h = r.bottom - r.top, step = (h + m.parts - 1) / m.parts;
    const int64_t y0 = r.top + p * step, y1 = std::min(r.bottom, y0 + step);
    for (int64_t y = y0; y < y1; ++y) move_row(m, base, y);
    return;
  }
  const int64_t s = std::abs(m.dy), parts = std::min(m.parts, s);
  if (p >= parts) return;
  const int64_t r0 = p * s / parts, r1 = (p + 1) * s / parts;  // this part's remainders
  if (m.dy < 0) {
    for (int64_t at = r.top; at < r.bottom; at += s) {
      for (int64_t y = at + r0; y < std::min(at + r1, r.bottom); ++y) move_row(m, base, y);
    }
  } else {
    for (int64_t at = r.bottom; at > r.top; at -= s) {
      for (int64_t y = at - 1 - r0; y >= std::max(at - r1, r.top); --y) move_row(m, base, y);
    }
  }
}

}  // namespace

void move_pixels(Context& ctx, Surface& surface, const Damage_Region& region, int64_t dx, int64_t dy,
                 const std::vector<uint8_t>& skip, int64_t parts) {
  Damage& d = ctx.damage;
  const Damage_Region m{std::max(region.left, region.left + dx), std::max(region.top, region.top + dy),
                        std::min(region.right, region.right + dx), std::min(region.bottom, region.bottom + dy)};
  if (region_empty(m) || d.columns == 0 || m.right > d.width || m.bottom > d.height) return;
  const bool skipping = skip.size() == d.current.size();
  // The spans of each tile row: the columns of the moved area outside the
  // skipped tiles, neighbouring ones joined.
  std::vector<Move_Span>& spans = d.move_spans;
  std::vector<int64_t>& row_spans = d.move_row_spans;
  spans.clear();
  row_spans.assign(size_t(d.rows + 1), 0);
  const int64_t row0 = m.top / tile_size, row1 = (m.bottom - 1) / tile_size;
  for (int64_t row = row0; row <= row1; ++row) {
    row_spans[size_t(row)] = int64_t(spans.size());
    const size_t first = spans.size();
    for (int64_t col = m.left / tile_size; col <= (m.right - 1) / tile_size; ++col) {
      if (skipping && skip[size_t(row * d.columns + col)]) continue;
      const int64_t x0 = std::max(col * tile_size, m.left), x1 = std::min(col * tile_size + tile_size, m.right);
      if (spans.size() > first && spans.back().x1 == x0) {
        spans.back().x1 = x1;
      } else {
        spans.push_back({x0, x1});
      }
    }
  }
  for (int64_t row = row1 + 1; row <= d.rows; ++row) row_spans[size_t(row)] = int64_t(spans.size());
  if (spans.empty()) return;
  Pixel_Move move{&surface, m, dx, dy, std::max<int64_t>(parts, 1), spans.data(), row_spans.data()};
  run_tasks(ctx, size_t(move.parts), move_pixels_part, &move);
}

void scroll_move_plan(Context& ctx, Frame& frame, bool history_valid) {
  Damage& d = ctx.damage;
  Scroll_Move& move = frame.scroll;
  d.scroll_moved_active = false;
  if (!move.active) return;
  if (!history_valid) {
    move.active = false;
    return;
  }
  const float s = ctx.scale;
  const Damage_Region reg = move.region;
  const int64_t dx = move.dx, dy = move.dy;
  const int64_t ldx = logical_shift(dx, s), ldy = logical_shift(dy, s);
  const Damage_Region m{std::max(reg.left, reg.left + dx), std::max(reg.top, reg.top + dy),
                        std::min(reg.right, reg.right + dx), std::min(reg.bottom, reg.bottom + dy)};
  Surface* surface = frame.surface;
  const bool ok = std::abs(double(ldx) * s - double(dx)) <= 0.01 && std::abs(double(ldy) * s - double(dy)) <= 0.01 &&
                  surface && surface->pixels && ((dx != 0) != (dy != 0)) && reg.left >= 0 && reg.top >= 0 &&
                  reg.right <= surface->w && reg.bottom <= surface->h && reg.left < reg.right &&
                  reg.top < reg.bottom && !region_empty(m);
  if (!ok) {
    move.active = false;
    return;
  }

  // Marks from an earlier move would only cost redraws now that marks force them.
  std::fill(d.scroll_keep.begin(), d.scroll_keep.end(), uint8_t(0));
  const auto& cmds = frame.prepared.commands;
  const size_t n = std::min(cmds.size(), d.command_bounds.size());
  const size_t n_prev = std::min({d.previous_command_content_hashes.size(), d.previous_command_bounds.size(),
                                  d.previous_command_hashes.size()});
  // `end` took the translated hashes with the others, for this shift.
  d.scroll_translated.resize(cmds.size(), 0);
  d.scroll_previous_set.reset(int64_t(n_prev));
  d.scroll_previous_full_set.reset(int64_t(n_prev));
  d.scroll_current_set.reset(int64_t(n));
  d.scroll_current_full_set.reset(int64_t(n));
  for (size_t i = 0; i < n_prev; ++i) {
    if (!regions_intersect(d.previous_command_bounds[i], reg)) continue;
    d.scroll_previous_set.add(d.previous_command_content_hashes[i]);
    d.scroll_previous_full_set.add(d.previous_command_hashes[i]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (!regions_intersect(d.command_bounds[i], reg)) continue;
    const Command& c = cmds[i];
    // For content that moved with the scroll this equals its content hash in
    // the previous frame. A rotated command turns about a pivot that does not
    // move with its box.
    if (c.rotation == 0) d.scroll_current_set.add(d.scroll_translated[i]);
    d.scroll_current_full_set.add(d.command_hashes[i]);
  }
  // Each command of this frame is matched with one of the previous frame: as
  // moved along (its pixels came with the move), as staying in place, or not
  // at all (new or changed).
  for (size_t i = 0; i < n; ++i) {
    const Damage_Region& b = d.command_bounds[i];
    if (!regions_intersect(b, reg)) continue;
    const Command& c = cmds[i];
    if (c.rotation == 0 && d.scroll_previous_set.take(d.scroll_translated[i])) continue;
    if (d.scroll_previous_full_set.take(d.command_hashes[i])) {
      // Stayed in place: its old pixels were moved away and pixels from beside
      // it were moved in. A plain box differs from its moved copy only along
      // its edges; anything else is redrawn where it is and where its copy went.
      if (c.kind == Command_Kind::Solid_Rect && c.rotation == 0) {
        mark_edge_strips(d, solid_rect_pixels(c, s), dx, dy);
      } else {
        scroll_keep_mark(d, b);
        scroll_keep_mark(d, shifted(b, dx, dy));
      }
      continue;
    }
    scroll_keep_mark(d, b);  // new or changed
  }
  // Each previous command without a moved counterpart left a moved copy of its
  // pixels behind, which must be painted over (staying ones were marked above).
  for (size_t i = 0; i < n_prev; ++i) {
    const Damage_Region& b = d.previous_command_bounds[i];
    if (!regions_intersect(b, reg)) continue;
    if (d.scroll_current_set.take(d.previous_command_content_hashes[i])) continue;
    if (d.scroll_current_full_set.take(d.previous_command_hashes[i])) continue;
    // Gone: the copy of its pixels that moved along must be painted over.
    scroll_keep_mark(d, shifted(b, dx, dy));
  }
  // Only pixels of the moved area come from the move; a reported rectangle
  // elsewhere (a reserved scroll bar beside the viewport) keeps its pixels and
  // is redrawn where its drawing changed, like anything outside the move.
  for (int64_t i = 0; i < std::min<int64_t>(move.dirty_count, 8); ++i) {
    const Damage_Region& r = move.dirty[i];
    scroll_keep_mark(d, {std::max(r.left, m.left), std::max(r.top, m.top), std::min(r.right, m.right),
                         std::min(r.bottom, m.bottom)});
  }
  d.scroll_moved = m;
  d.scroll_moved_active = true;
}

// ---- The frame end ----

namespace {

// The parts of a tile outside the moved area: above and below it, then left
// and right of it in the rows between.
void tile_outside_parts(const Damage_Region& tile, const Damage_Region& m, std::vector<Damage_Region>& out) {
  if (tile.top < m.top) out.push_back({tile.left, tile.top, tile.right, std::min(tile.bottom, m.top)});
  if (tile.bottom > m.bottom) out.push_back({tile.left, std::max(tile.top, m.bottom), tile.right, tile.bottom});
  const int64_t top = std::max(tile.top, m.top), bottom = std::min(tile.bottom, m.bottom);
  if (top >= bottom) return;
  if (tile.left < m.left) out.push_back({tile.left, top, std::min(tile.right, m.left), bottom});
  if (tile.right > m.right) out.push_back({std::max(tile.left, m.right), top, tile.right, bottom});
}

// Joins strips that continue one another: side by side with the same rows,
// then one above the other with the same columns.
void damage_join_strips(std::vector<Damage_Region>& strips) {
  auto join = [&](auto order, auto continues, auto extend) {
    std::sort(strips.begin(), strips.end(), order);
    size_t kept = 0;
    for (size_t i = 0; i < strips.size(); ++i) {
      if (kept > 0 && continues(strips[kept - 1], strips[i])) {
        extend(strips[kept - 1], strips[i]);
      } else {
        strips[kept++] = strips[i];
      }
    }
    strips.resize(kept);
  };
  join([](const Damage_Region& a, const Damage_Region& b) {
         return std::tie(a.top, a.bottom, a.left) < std::tie(b.top, b.bottom, b.left);
       },
       [](const Damage_Region& a, const Damage_Region& b) {
         return a.top == b.top && a.bottom == b.bottom && a.right == b.left;
       },
       [](Damage_Region& a, const Damage_Region& b) { a.right = b.right; });
  join([](const Damage_Region& a, const Damage_Region& b) {
         return std::tie(a.left, a.right, a.top) < std::tie(b.left, b.right, b.top);
       },
       [](const Damage_Region& a, const Damage_Region& b) {
         return a.left == b.left && a.right == b.right && a.bottom == b.top;
       },
       [](Damage_Region& a, const Damage_Region& b) { a.bottom = b.bottom; });
}

}  // namespace


namespace {

bool end_frame(Context* ctx, Frame* frame, bool compose) {
  if (!ctx || !frame || !frame->surface) return false;
  const int64_t t0 = now_ns();
  Damage& d = ctx->damage;
  Surface* surface = frame->surface;
  const int64_t W = frame->width, H = frame->height;
  if (surface != ctx->target_surface || surface->pixels != ctx->target_pixels ||
      surface->generation != ctx->target_generation || W != ctx->target_width || H != ctx->target_height ||
      surface->pitch != ctx->target_pitch) {
    d.valid = false;
    ctx->target_generation = 0;
    ctx->target_hash = 0;
  }
  ctx->last_stats = Stats{};
  Stats& stats = ctx->last_stats;
  const Prepared& prepared = frame->prepared;
  const auto& cmds = prepared.commands;
  ctx->command_hashes.clear();
  d.command_content_hashes.clear();
  d.scroll_translated.clear();
  // A scroll move compares each command's content shifted back by the move
  // (in logical pixels) with the previous frame's; that hash comes in the
  // same pass.
  const Scroll_Move& move = frame->scroll;
  const int64_t ldx = move.active ? logical_shift(move.dx, ctx->scale) : 0;
  const int64_t ldy = move.active ? logical_shift(move.dy, ctx->scale) : 0;
  for (const Command& c : cmds) {
    const Command_Hashes hashes = command_hashes(c, command_points(prepared, c), ldx, ldy);
    ctx->command_hashes.push_back(hashes.full);
    d.command_content_hashes.push_back(hashes.content);
    d.scroll_translated.push_back(hashes.translated);
  }
  const uint64_t h = frame_hash(ctx->command_hashes, ctx->scale);
  if (h == ctx->target_hash) {
    ctx->last_result = Renderer_Result::No_Changes;
    stats.result = Renderer_Result::No_Changes;
    stats.skipped_frames = 1;
    stats.compose_ns = now_ns() - t0;
    return true;
  }
  const int64_t t1 = now_ns();
  d.regions.clear();
  const bool previous_was_empty = d.previous.empty();
  const bool grid = damage_ensure(d, W, H, ctx->scale);
  const Full_Raster_Reason planned = previous_was_empty ? Full_Raster_Reason::First_Frame
                                                        : Full_Raster_Reason::Invalid_Cache;
  const bool V = d.valid;
  Full_Raster_Reason reason = Full_Raster_Reason::None;
  const int64_t N = int64_t(d.current.size());
  bool moved = false;
  d.command_bounds.clear();
  if (!grid) {
    reason = Full_Raster_Reason::Invalid_Cache;
    frame->scroll.active = false;
    d.scroll_moved_active = false;
    // Bounds are still wanted to split a full raster between threads.
    for (const Command& c : cmds) {
      d.command_bounds.push_back(
          command_bounds(c, command_points(prepared, c), points_usable(prepared, c), ctx->scale, W, H));
    }
  } else {
    uint64_t b = fnv_basis;
    auto fold = [&](const void* p, size_t n) {
      for (size_t i = 0; i < n; ++i) b = (b ^ static_cast<const uint8_t*>(p)[i]) * fnv_prime;
    };
    fold(&d.width, 8);
    fold(&d.height, 8);
    fold(&d.scale, 4);
    for (int64_t t = 0; t < N; ++t) d.current[size_t(t)] = (uint64_t(t) ^ b) * fnv_prime;
    d.command_hashes.clear();
    for (size_t i = 0; i < cmds.size(); ++i) {
      const Command& c = cmds[i];
      const uint64_t full = ctx->command_hashes[i];
      d.command_hashes.push_back(full);
      const bool usable = points_usable(prepared, c);
      Damage_Region bounds = command_bounds(c, command_points(prepared, c), usable, ctx->scale, W, H);
      d.command_bounds.push_back(bounds);
      if (region_empty(bounds)) continue;
      for (int64_t row = bounds.top / tile_size; row <= (bounds.bottom - 1) / tile_size; ++row) {
        for (int64_t col = bounds.left / tile_size; col <= (bounds.right - 1) / tile_size; ++col) {
          uint64_t& tile = d.current[size_t(row * d.columns + col)];
          tile = (full ^ tile) * fnv_prime;
        }
      }
    }
    scroll_move_plan(*ctx, *frame, V);
    moved = frame->scroll.active && d.scroll_moved_active;

    // Changed summary.
    int64_t changed = 0;
    bool any = false;
    Damage_Region cb{};
    double best_area = -1;
    Command_Kind best_kind = Command_Kind::Solid_Rect;
    for (size_t j = 0; j < cmds.size(); ++j) {
      if (j < d.previous_command_hashes.size() && d.previous_command_hashes[j] == d.command_hashes[j]) continue;
      ++changed;
      const Damage_Region& bj = d.command_bounds[j];
      if (!any) {
        cb = region_empty(bj) ? Damage_Region{0, 0, 0, 0} : bj;
        any = true;
      } else if (!region_empty(bj)) {
        cb = {std::min(cb.left, bj.left), std::min(cb.top, bj.top), std::max(cb.right, bj.right),
              std::max(cb.bottom, bj.bottom)};
      }
      const double area = region_empty(bj) ? 0.0 : double(bj.right - bj.left) * double(bj.bottom - bj.top);
      if (area > best_area) {
        best_area = area;
        best_kind = cmds[j].kind;
      }
    }
    changed += std::max<int64_t>(int64_t(d.previous_command_hashes.size()) - int64_t(cmds.size()), 0);
    d.changed_commands = changed;
    d.changed_bounds = cb;
    d.changed_kind = best_kind;
    d.command_hashes.swap(d.previous_command_hashes);
    d.command_content_hashes.swap(d.previous_command_content_hashes);
    // Kept in step with the hashes: a planned frame that draws nothing (every
    // dirty tile was scrolled into place) still shows these commands.
    d.previous_command_bounds = d.command_bounds;

    if (!V) {
      reason = planned;
    } else {
      // The frame's own full logical surface, whatever clip painting left behind.
      const int64_t full_w = round_half_away(double(W) / ctx->scale);
      const int64_t full_h = round_half_away(double(H) / ctx->scale);
      reason = !cmds.empty() && command_is_opaque_base(cmds[0], full_w, full_h) ? Full_Raster_Reason::None
                                                                                 : Full_Raster_Reason::No_Opaque_Base;
    }
    int64_t m = 0;
    d.edge_strips.clear();
    for (int64_t t = 0; t < N; ++t) {
      bool dirty = !V || d.current[size_t(t)] != d.previous[size_t(t)];
      if (moved) {
        const Damage_Region tr = tile_rect(d, t);
        if (regions_intersect(tr, d.scroll_moved)) {
          if (d.scroll_keep[size_t(t)]) {
            dirty = true;  // moved pixels there are wrong, whatever the tile hash says
          } else if (dirty) {
            // The moved pixels are already right; of a tile on the moved
            // area's edge only the part outside it is drawn again.
            if (!inside(tr, d.scroll_moved)) tile_outside_parts(tr, d.scroll_moved, d.edge_strips);
            dirty = false;
          }
        }
      }
      if (dirty) d.dirty[size_t(m++)] = t;
    }
    d.dirty_count = m;
    d.current.swap(d.previous);
    d.valid = true;

    if (m == 0 && d.edge_strips.empty()) {
      reason = Full_Raster_Reason::None;
    } else if (reason != Full_Raster_Reason::None) {
      // full raster with that reason
    } else if (m * 100 >= N * 90) {
      reason = Full_Raster_Reason::Too_Many_Tiles;
    } else {
      damage_build_regions(d);
      const int64_t count = int64_t(d.regions.size());
      if (count >= 65) {
        d.regions.clear();
        reason = Full_Raster_Reason::Too_Many_Regions;
      } else if (count >= 9 && m * 100 >= N * 70) {
        d.regions.clear();
        reason = Full_Raster_Reason::Too_Many_Tiles;
      }
    }
    const size_t tile_regions = d.regions.size();
    if (reason == Full_Raster_Reason::None && !d.edge_strips.empty()) {
      damage_join_strips(d.edge_strips);
      d.regions.insert(d.regions.end(), d.edge_strips.begin(), d.edge_strips.end());
      if (d.regions.size() >= 65) {
        d.regions.clear();
        reason = Full_Raster_Reason::Too_Many_Regions;
      }
    }
    // The pixels move once the frame's drawing is known: a full raster paints
    // over all of them, and whole tiles the regions repaint need none.
    if (moved && reason == Full_Raster_Reason::None) {
      d.redrawn.assign(size_t(N), 0);
      for (const Damage_Region& r : std::span(d.regions).first(tile_regions)) {
        for (int64_t row = r.top / tile_size; row <= (r.bottom - 1) / tile_size; ++row) {
          for (int64_t col = r.left / tile_size; col <= (r.right - 1) / tile_size; ++col) {
            d.redrawn[size_t(row * d.columns + col)] = 1;
          }
        }
      }
      // A few megabytes copy faster here than the rendering threads wake up.
      constexpr int64_t threaded_bytes = int64_t(4) << 20;
      const Damage_Region& r = move.region;
      const int64_t bytes = (r.right - r.left) * (r.bottom - r.top) * 4;
      const int64_t parts = bytes < threaded_bytes ? 1 : int64_t(ctx->thread_count) * 2;
      move_pixels(*ctx, *surface, r, move.dx, move.dy, d.redrawn, parts);
    }
  }
  stats.damage_ns = now_ns() - t1;
  stats.full_raster_reason = reason;
  stats.dirty_tiles = d.dirty_count;
  stats.tile_count = N;
  stats.changed_commands = d.changed_commands;
  stats.changed_bounds = d.changed_bounds;
  stats.changed_kind = d.changed_kind;

  bool ok = true;
  if (!d.regions.empty() || reason != Full_Raster_Reason::None) {
    const bool full = reason != Full_Raster_Reason::None;
    const Renderer_Result result = raster_frame(*ctx, *frame, full, compose);
    ctx->last_result = result;
    stats.result = result;
    if (result == Renderer_Result::Success) {
      ctx->target_surface = surface;
      ctx->target_pixels = surface->pixels;
      ctx->target_generation = surface->generation;
      ctx->target_width = W;
      ctx->target_height = H;
      ctx->target_pitch = surface->pitch;
      ctx->target_hash = h;
    } else {
      d.valid = false;
      ctx->target_generation = 0;
      ctx->target_hash = 0;
      ok = false;
    }
  } else {
    ctx->target_hash = h;
    ctx->last_result = Renderer_Result::No_Changes;
    stats.result = Renderer_Result::No_Changes;
    stats.skipped_frames = 1;
  }
  stats.compose_ns = now_ns() - t0;
  return ok;
}

}  // namespace

bool end(Context* ctx, Frame* frame) { return end_frame(ctx, frame, true); }

namespace {

// What `end` keeps of the target it drew into, and of the frame it ended.
struct Target_Record {
  Damage damage;
  std::vector<uint64_t> command_hashes;
  const Surface* surface = nullptr;
  const void* pixels = nullptr;
  int64_t generation = 0;
  uint64_t hash = 0;
  int64_t width = 0, height = 0, pitch = 0;
  Renderer_Result result = Renderer_Result::Success;
  Stats stats;
};

void target_swap(Context* ctx, Target_Record& r) {
  std::swap(ctx->damage, r.damage);
  std::swap(ctx->command_hashes, r.command_hashes);
  std::swap(ctx->target_surface, r.surface);
  std::swap(ctx->target_pixels, r.pixels);
  std::swap(ctx->target_generation, r.generation);
  std::swap(ctx->target_hash, r.hash);
  std::swap(ctx->target_width, r.width);
  std::swap(ctx->target_height, r.height);
  std::swap(ctx->target_pitch, r.pitch);
  std::swap(ctx->last_result, r.result);
  std::swap(ctx->last_stats, r.stats);
}

}  // namespace

bool end_apart(Context* ctx, Frame* frame) {
  if (!ctx) return false;
  // The window's record steps aside while a fresh one, which holds nothing
  // and so prepares for the frame whole, plans this frame; then it comes back.
  Target_Record window;
  target_swap(ctx, window);
  const bool ok = end_frame(ctx, frame, false);
  target_swap(ctx, window);
  return ok;
}

}  // namespace renderer
