#include "varnel/views/common/task_row.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "text/utf8.h"
#include "ui/motion.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/store/dates.h"
#include "varnel/store/handoff.h"
#include "varnel/store/task_names.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/value_colors.h"

namespace varnel {

using namespace palette;
using renderer::Face;
using ui::Spacing_Size;

namespace {


Task_Row* as_row(ui::Element* e) { return reinterpret_cast<Task_Row*>(e); }

std::string_view frame_copy(ui::Context* ctx, std::string_view text) { return ui::context_frame_text(ctx, {text}); }

Text_List text_list_alloc(ui::Context* ctx, int64_t count) {
  Text_List list;
  if (count <= 0) return list;
  void* mem = ui::element_arena_alloc(ctx, sizeof(std::string_view) * size_t(count), alignof(std::string_view), "text-list");
  list.data = static_cast<std::string_view*>(mem);
  list.count = count;
  for (int64_t i = 0; i < count; ++i) new (&list.data[i]) std::string_view();
  return list;
}

std::string join(std::span<const std::string_view> parts, std::string_view separator) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}



// The focus ring only after keyboard use: a click or a right click focuses
// a row too, and a ring there beside the selection's reads as a second one.
bool row_focused(const Task_Row* row) {
  const ui::Context* ctx = row->element.ctx;
  return ctx->focused_id == row->element.id && ctx->focus_from_keyboard;
}

// The caption has a line of its own (list rows and open cards).
bool caption_has_line(const Task_Row* row) {
  const Task_Caption& c = row->caption;
  bool shown = !c.error.empty() || !c.running.empty() || !c.branch.empty() || c.waits.count > 0 || c.can_start ||
               c.unblocks > 0 || c.goal;
  if (row->card) return shown;
  return shown || !c.area.empty() || !c.hardness.empty();
}

// ---- receivers

struct Title_Shape {
  ui::Text_Font font;
  int64_t max_width = 1;
  int64_t max_lines = 2;
};


Title_Shape title_shape(const Task_Row* row, int64_t width) {
  Title_Shape s;
  s.font = {row->closed ? Face::Sans : Face::Sans_Bold, Spacing_Size::MD};
  if (!row->card) {
    s.max_width = width - row->id_width - 24;
  } else {
    s.max_width = row->closed ? width - 8 : width - 26;
    s.max_lines = 4;
  }
  s.max_width = std::max<int64_t>(s.max_width, 1);
  return s;
}

// The title lines of every row and card, kept by element id from one pass to
// the next: a list of 10,000 rows would otherwise measure 10,000 titles in
// every pass, more than the text-size cache of the renderer holds. An entry
// is used only for the same title, font, size and width. The title is known
// by its length and 64-bit hash: comparing the texts themselves read two
// cold strings per row and was most of the cost of a pass. One record for
// the process, touched only on the UI thread.
struct Title_Entry {
  const renderer::Context* renderer = nullptr;  // whose fonts measured it
  uint64_t title_hash = 0;
  size_t title_size = 0;
  renderer::Face face = renderer::Face::Sans;
  int64_t size = 0;  // the font's size in pixels
  int64_t max_width = 0, max_lines = 0;
  std::vector<std::string> lines;
  uint64_t used = 0;
};

struct Title_Cache {
  absl::flat_hash_map<int64_t, Title_Entry> entries;
  uint64_t clock = 0;
};

constexpr size_t title_cache_limit = 1 << 16;

Title_Cache& title_cache() {
  static Title_Cache cache;
  return cache;
}

// Keeps the more recently used half once the cache is full.
void title_cache_trim(Title_Cache& cache) {
  if (cache.entries.size() <= title_cache_limit) return;
  std::vector<uint64_t> used;
  used.reserve(cache.entries.size());
  for (const auto& [id, entry] : cache.entries) used.push_back(entry.used);
  auto middle = used.begin() + std::ptrdiff_t(used.size() / 2);
  std::nth_element(used.begin(), middle, used.end());
  const uint64_t oldest_kept = *middle;
  absl::erase_if(cache.entries, [&](const auto& item) { return item.second.used < oldest_kept; });
}

// The hash of the part of the title the lines are made of.
uint64_t row_title_hash(Task_Row* row, std::string_view shown) {
  if (row->title_hashed != shown.data() || row->title_hashed_size != shown.size()) {
    row->title_hash = std::hash<std::string_view>{}(shown);
    row->title_hashed = shown.data();
    row->title_hashed_size = shown.size();
  }
  return row->title_hash;
}

const Title_Entry& row_title_entry(Task_Row* row, const Title_Shape& s) {
  ui::Context* ctx = row->element.ctx;
  // The lines depend on no more of the title than this: a title of
  // megabytes is not hashed whole in every pass.
  const std::string_view shown = title_shown_part(row->title, s.max_width, s.max_lines);
  const uint64_t title_hash = row_title_hash(row, shown);
  Title_Cache& cache = title_cache();
  const int64_t size = int64_t(ctx->theme.font_size[s.font.size]);
  // A row is measured at more than one width in a pass (with and without
  // the scroll bar's room): an entry for each. Every input of the lines is
  // compared, so two rows sharing an entry only measure again.
  const auto key = int64_t(ui::id_mix(uint64_t(row->element.id) + ui::id_mix(uint64_t(s.max_width))));
  Title_Entry& entry = cache.entries[key];
  entry.used = ++cache.clock;
  if (entry.renderer != ctx->renderer || entry.title_hash != title_hash || entry.title_size != shown.size() ||
      entry.face != s.font.face || entry.size != size || entry.max_width != s.max_width ||
      entry.max_lines != s.max_lines) {
    entry.renderer = ctx->renderer;
    entry.title_hash = title_hash;
    entry.title_size = shown.size();
    entry.face = s.font.face;
    entry.size = size;
    entry.max_width = s.max_width;
    entry.max_lines = s.max_lines;
    entry.lines.clear();
    const Text_List lines = title_lines(ctx, s.font, shown, s.max_width, s.max_lines);
    for (std::string_view line : lines.view()) entry.lines.emplace_back(line);
  }
  return entry;
}

// The row's title lines at a width, through the cache.
int64_t row_title_count(Task_Row* row, int64_t width) {
  const Title_Entry& entry = row_title_entry(row, title_shape(row, width));
  const auto count = int64_t(entry.lines.size());
  title_cache_trim(title_cache());
  return count;
}

Text_List row_title_lines(Task_Row* row, int64_t width) {
  ui::Context* ctx = row->element.ctx;
  const Title_Entry& entry = row_title_entry(row, title_shape(row, width));
  Text_List list = text_list_alloc(ctx, int64_t(entry.lines.size()));
  for (size_t i = 0; i < entry.lines.size(); ++i) list.data[i] = frame_copy(ctx, entry.lines[i]);
  title_cache_trim(title_cache());
  return list;
}

void ring_inset(const ui::Painter& painter, ui::Rect b, ui::Color color, int64_t cap) {
  ui::Rect inner = ui::rect_inset(b, 1);
  outline_append(painter, inner, 2, color, std::min(shorter_half(inner), cap));
}

void title_lines_paint(const ui::Painter& painter, ui::Context* ctx, const Task_Row* row, ui::Text_Font font, int64_t x,
                       int64_t y, ui::Color color) {
  for (int64_t i = 0; i < row->lines.count; ++i) ui::paint_text(painter, ctx, font, row->lines.data[i], x, y + 20 * i, color);
}

void list_row_paint(Task_Row* row, const ui::Painter& painter, float e) {
  ui::Context* ctx = row->element.ctx;
  ui::Rect b = row->element.bounds;
  // The menu's row looks pressed for as long as its menu is open.
  const ui::Color fill = row->menu_row ? ui::color_mix(card(), ink(), 0.07f) : card_tint(&row->element, card());
  shadowed_fill_paint(painter, b, 18, fill, 12);
  ui::Color ember_ring = ui::color_mix(card(), ember(), 0.55f);
  if (e > 0 && painter.frame) {
    float saved = painter.frame->alpha;
    painter.frame->alpha *= e;
    glow_paint(painter, b, 18, {float(b.l), float(b.t + b.b) / 2}, 0.55f * float(b.r - b.l), 1.4f);
    ring_inset(painter, b, ember_ring, 17);
    painter.frame->alpha = saved;
  }
  if (row->selected) ring_inset(painter, b, row->running ? ember() : ink(), 17);
  else if (row->menu_row) ring_inset(painter, b, ink_soft(), 17);
  if (row_focused(row) && !row->selected) focus_glide_paint(&row->element, painter, b);
  int64_t text_x = b.l + row->id_width + 12;
  int64_t gap_lg = ctx->theme.gap[Spacing_Size::LG];
  ui::paint_text(painter, ctx, mono_xs, row->number, text_x - text_font_width(ctx, mono_xs, row->number) - gap_lg, b.t + 19,
                 ink_soft());
  ui::Painter clipped = painter_clipped(painter, {b.l, b.r - 8, b.t, b.b});
  title_lines_paint(clipped, ctx, row, {Face::Sans_Bold, Spacing_Size::MD}, text_x, b.t + 19, ink());
  task_caption_paint(clipped, ctx, row->caption, text_x, b.r - 12, b.t + 20 * std::max<int64_t>(1, row->lines.count) + 20,
                     ink(), ink_soft(), false, false, card());
  ui::paint_clip(painter, painter.clip);
}

void card_paint(Task_Row* row, const ui::Painter& painter, float e) {
  ui::Context* ctx = row->element.ctx;
  ui::Element* el = &row->element;
  ui::Rect b = el->bounds;
  bool focused = row_focused(row);
  ui::Color text = ink();
  int64_t offset = 11;
  if (row->closed) {
    float t = std::max(ui::hover_level(el) * 0.05f, ui::press_level(el) * 0.08f);
    if (row->menu_row) t = std::max(t, 0.08f);
    if (t > 0) ui::paint_fill(painter, b, color_alpha(ink(), uint32_t(std::min(t, 1.0f) * 255.0f)), std::min<int64_t>(shorter_half(b), 9));
    ui::paint_fill(painter, {b.l, b.r, b.b - 1, b.b}, color_alpha(ink(), 0x16), 0);
    if (row->selected || focused)
      ring_inset(painter, b, row->selected || !row->caption.canceled ? ink() : ink_soft(), 8);
    else if (row->menu_row)
      ring_inset(painter, b, ink_soft(), 8);
    text = row->caption.canceled ? ink_soft() : ink();
    offset = 8;
  } else if (row->dimmed) {
    ui::paint_fill(painter, b, color_alpha(card(), 0x72), std::min<int64_t>(shorter_half(b), 18));
    text = ink_soft();
  } else {
    bool glow = e > 0 && !row->no_glow;
    if (glow && painter.frame) {
      float saved = painter.frame->alpha;
      painter.frame->alpha *= e;
      float cx = float(b.l + b.r) / 2, cy = float(b.b - 6), q = 0.6f * float(b.r - b.l);
      ui::Rect area{int64_t(cx - q), int64_t(cx + q), b.t + 10, int64_t(cy + q)};
      ui::paint_clip(painter, area);
      renderer::Command c;
      c.kind = renderer::Command_Kind::Radial_Gradient;
      c.x = area.l;
      c.y = area.t;
      c.width = area.r - area.l;
      c.height = area.b - area.t;
      c.line_start = {cx, cy};
      c.line_width = q;
      c.primary_color = color_alpha(ember(), 0x4c);
      c.secondary_color = color_alpha(ember(), 0);
      renderer::prepared_append(painter.frame, c);
      painter.frame->alpha = saved;
    }
    shadowed_fill_paint(painter, b, 18, card_tint(el, card()), glow ? 0 : 12);
    if (e > 0 && painter.frame) {
      float saved = painter.frame->alpha;
      painter.frame->alpha *= e;
      ring_inset(painter, b, ui::color_mix(card(), ember(), 0.55f), 17);
      painter.frame->alpha = saved;
    }
    if (row->selected) ring_inset(painter, b, row->running ? ember() : ink(), 17);
    if (focused) focus_glide_paint(el, painter, b);
  }

  // The text.
  int64_t x0 = row->closed ? b.l + 4 : b.l + 13;
  int64_t re = row->closed ? b.r - 4 : b.r - 13;
  int64_t y1 = b.t + offset + 9;
  ui::Painter clipped = painter;
  clipped.clip = {std::max(b.l + 2, painter.clip.l), std::min(painter.clip.r, re + 2), std::max(b.t, painter.clip.t),
                  std::min(b.b, painter.clip.b)};
  int64_t number_w = ui::paint_text(clipped, ctx, mono_xs, row->number, x0, y1, ink_soft());
  int64_t gap_md = ctx->theme.gap[Spacing_Size::MD];
  if (row->closed) {
    std::string_view done =
        row->caption.canceled ? std::string_view("canceled") : ui::context_frame_text(ctx, {"done ", row->caption.finished});
    ui::paint_text(clipped, ctx, mono_tiny, done, re - text_font_width(ctx, mono_tiny, done), y1, ink_soft());
  } else {
    int64_t hardness_w = 0;
    if (!row->caption.hardness.empty()) {
      hardness_w = text_font_width(ctx, mono_tiny, row->caption.hardness);
      if (paint_state().value_colors_mode == Value_Colors::Pills) hardness_w += 12;
      value_paint(clipped, ctx, mono_tiny, row->caption.hardness, re - hardness_w, re, y1, ink_soft(), card());
    }
    value_paint(clipped, ctx, sans_xs, row->caption.area, x0 + number_w + gap_md, re - (hardness_w + gap_md), y1,
                ink_soft(), card());
  }
  title_lines_paint(clipped, ctx, row, {row->closed ? Face::Sans : Face::Sans_Bold, Spacing_Size::MD}, x0, y1 + 19, text);
  ui::Color background = card();
  if (row->closed) {
    ui::Color backdrop = ui::color_mix(backdrop_top(), backdrop_bottom(), 0.6f);
    background = ui::color_mix(backdrop, color_alpha(column(), 0xFF), float(alpha_of(column())) / 255.0f);
  }
  task_caption_paint(clipped, ctx, row->caption, x0, re, b.t + offset + 20 * std::max<int64_t>(1, row->lines.count) + 29,
                     text, ink_soft(), true, row->closed, background);
  ui::paint_clip(painter, painter.clip);
}

// The first task of the project with each id, made for the project a pass
// asks about and kept while the next passes ask about the same task array:
// a list of 10,000 rows looks up a blocker for every row. Its entries index
// the project's task array it was made for; a found task is still checked
// for its id, and an id not found is searched for in order. A snapshot is
// replaced whole, and a new one is made while the old one still holds its
// memory, so the same array in the pass just after is the same tasks.
struct Id_Index {
  const ui::Context* ctx = nullptr;
  int64_t frame = -1;
  const Project* project = nullptr;
  const Task* tasks = nullptr;
  size_t count = 0;
  // Id -> one more than the lowest index of a task with it (0 for none):
  // ids numbered as agents number them lie close together and index a
  // table from the lowest (`low`), whose lookups of neighbouring ids lie
  // side by side; ids spread wider go to the map.
  int64_t low = 0;
  std::vector<uint32_t> dense;
  absl::flat_hash_map<int64_t, size_t> first;
  bool in_dense = false;
};

constexpr size_t id_index_min = 64;  // smaller projects are searched in order

const Task* first_with_id(ui::Context* ctx, const Project& project, int64_t id) {
  auto in_order = [&]() -> const Task* {
    for (const Task& other : project.tasks)
      if (other.fields.id == id) return &other;
    return nullptr;
  };
  if (project.tasks.size() < id_index_min) return in_order();
  static Id_Index index;
  if (index.ctx != ctx || index.frame + 1 < ctx->frame || index.project != &project ||
      index.tasks != project.tasks.data() || index.count != project.tasks.size()) {
    index.ctx = ctx;
    index.project = &project;
    index.tasks = project.tasks.data();
    index.count = project.tasks.size();
    // The ids from the change keys where the project has them, side by side.
    const Change_Keys& keys = project.change_keys;
    const bool keyed = change_keys_follow(project);
    const size_t n = project.tasks.size();
    auto id_at = [&](size_t i) { return keyed ? keys.keys[i].id : project.tasks[i].fields.id; };
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (size_t i = 0; i < n; ++i) {
      low = std::min(low, id_at(i));
      high = std::max(high, id_at(i));
    }
    // In task order, so that the first task of an id keeps it: one pass
    // where a sort of every id grew faster than the project.
    index.first.clear();
    index.dense.clear();
    index.in_dense = n < UINT32_MAX && uint64_t(high) - uint64_t(low) < 4 * uint64_t(n) + 64;
    index.low = low;
    if (index.in_dense) {
      index.dense.assign(size_t(uint64_t(high) - uint64_t(low)) + 1, 0);
      for (size_t i = n; i-- > 0;) index.dense[size_t(uint64_t(id_at(i)) - uint64_t(low))] = uint32_t(i + 1);
    } else {
      index.first.reserve(n);
      for (size_t i = 0; i < n; ++i) index.first.try_emplace(id_at(i), i);
    }
  }
  index.frame = ctx->frame;
  // The index holds every task: an id it lacks is no task's, which a
  // search in order would only find again, once per blocker named.
  size_t found = 0;
  if (index.in_dense) {
    const uint64_t slot = uint64_t(id) - uint64_t(index.low);
    if (slot >= index.dense.size() || index.dense[size_t(slot)] == 0) return nullptr;
    found = index.dense[size_t(slot)] - 1;
  } else {
    auto at = index.first.find(id);
    if (at == index.first.end()) return nullptr;
    found = at->second;
  }
  if (found < project.tasks.size() && project.tasks[found].fields.id == id) return &project.tasks[found];
  return in_order();
}

}  // namespace

bool row_mouse_down(ui::Element* e, ui::Mouse_Button b) {
  if (b == ui::Mouse_Button::Right) {
    ui::context_menu_request(e);
  }
  return b == ui::Mouse_Button::Left;
}

// ---- making

Text_List task_waits(ui::Context* ctx, const Project& project, const Task& task, int64_t* more) {
  // Room in the frame arena for the ids kept, the count cut to those that wait.
  const int64_t room = std::min<int64_t>(int64_t(task.fields.blocked_by.size()), task_waits_kept);
  Text_List list = text_list_alloc(ctx, room);
  int64_t n = 0, beyond = 0;
  for (int64_t id : task.fields.blocked_by) {
    const Task* blocker = first_with_id(ctx, project, id);
    if (blocker && status_closed(blocker->fields.status)) continue;
    if (n < room)
      list.data[n++] = frame_number(ctx, id);
    else
      ++beyond;
  }
  list.count = n;
  if (n == 0) list.data = nullptr;
  if (more) *more = beyond;
  return list;
}

std::string_view waits_text(ui::Context* ctx, std::span<const std::string_view> waits, int64_t max_width,
                            int64_t more) {
  if (waits.empty()) return {};
  const size_t total = waits.size() + size_t(std::max<int64_t>(more, 0));
  // Only a text that fits can be chosen, and one that fits is short: the ids
  // joined are taken up to that length, however many the header lists.
  const size_t cap = shown_bytes_max(max_width);
  std::string joined = "waits on ";
  std::vector<size_t> ends;  // ends[n - 1]: the length of the text with the first n ids
  for (std::string_view id : waits) {
    const size_t grown = joined.size() + (ends.empty() ? 0 : 2) + id.size();
    if (grown > cap && !ends.empty()) break;
    if (!ends.empty()) joined += ", ";
    joined += id;
    ends.push_back(joined.size());
  }
  std::string text;
  auto text_of = [&](size_t n) -> const std::string& {
    text.assign(joined, 0, ends[n - 1]);
    if (n < total) {
      text += " +";
      text += std::to_string(total - n);
    }
    return text;
  };
  auto fits = [&](size_t n) {
    const std::string& t = text_of(n);
    return t.size() <= cap && text_font_width(ctx, sans_xs, t) <= max_width;
  };
  // From the most ids down, the first text that fits. Each text after the
  // first holds one id more than the next and a count as short or shorter,
  // so once a few have not fitted the rest is bisected.
  size_t n = ends.size();
  for (int tried = 0; n >= 1 && tried < 8; --n, ++tried)
    if (fits(n)) return frame_copy(ctx, text_of(n));
  if (n >= 1) {
    size_t lo = 1, hi = n + 1;  // the answer lies in [lo, hi); hi is none
    if (!fits(lo)) {
      lo = hi;
    } else {
      while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) lo = mid; else hi = mid;
      }
    }
    if (lo <= n) return frame_copy(ctx, text_of(lo));
  }
  return ui::fit_text_end(ctx, sans_xs, frame_copy(ctx, text_of(1)), max_width);
}

std::string_view unblocks_text(ui::Context* ctx, int64_t n) {
  return ui::context_frame_text(ctx, {"unblocks ", frame_number(ctx, n)});
}

size_t shown_bytes_max(int64_t max_width) { return size_t(4 * std::max<int64_t>(max_width, 1) + 256); }

std::string_view code_point_prefix(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t at = bytes;
  while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

std::string_view last_title_line(ui::Context* ctx, ui::Text_Font font, std::string_view rest, int64_t max_width,
                                 size_t cap) {
  auto fits = [&](std::string_view text) { return text.size() <= cap && text_font_width(ctx, font, text) <= max_width; };
  if (rest.size() < 2 || fits(rest)) return rest;
  // Every cut, longest first, as lengths of `rest`. More of the text than a
  // line shows is not cut: it cannot fit.
  std::vector<size_t> cuts;
  std::string_view cut = code_point_prefix(rest, cap);
  if (cut.ends_with("\u2026")) cut.remove_suffix(3);
  // The last blank of the cut. Once a cut has none, no shorter one has: a
  // run without spaces is searched once, not once per code point.
  size_t blank = cut.rfind(' ');
  for (;;) {
    if (blank != std::string_view::npos) {
      cut = cut.substr(0, blank);
    } else if (!cut.empty()) {
      size_t at = cut.size() - 1;
      while (at > 0 && (uint8_t(cut[at]) & 0xC0) == 0x80) --at;
      cut = cut.substr(0, at);
    }
    cut = text::trim_white_space(cut);
    if (cut.empty()) break;
    cuts.push_back(cut.size());
    if (blank != std::string_view::npos) blank = cut.rfind(' ');
  }
  std::string line;
  auto cut_fits = [&](size_t i) {
    line.assign(rest.substr(0, cuts[i]));
    line += "\u2026";
    return fits(line);
  };
  // The first cut that fits, the longest; each is shorter than the one
  // before. Measuring a cut shapes all of it, and the cuts run to a line's
  // most bytes while the one that fits is a line of ordinary text: the
  // search starts at the short end and doubles its step, so no cut much
  // longer than the one that fits is measured, then bisects.
  const int64_t n = int64_t(cuts.size());
  if (n == 0 || !cut_fits(size_t(n - 1))) return fits("\u2026") ? std::string_view("\u2026") : std::string_view();
  int64_t fit = n - 1, miss = -1;  // cuts[fit] fits, cuts[miss] does not (-1: none known to miss)
  for (int64_t step = 1; fit - miss > 1; step *= 2) {
    const int64_t probe = std::max(fit - step, miss + 1);
    if (!cut_fits(size_t(probe))) {
      miss = probe;
      break;
    }
    fit = probe;
  }
  while (fit - miss > 1) {
    const int64_t mid = miss + (fit - miss) / 2;
    if (cut_fits(size_t(mid))) fit = mid; else miss = mid;
  }
  return ui::context_frame_text(ctx, {rest.substr(0, cuts[size_t(fit)]), "\u2026"});
}

std::string_view title_shown_part(std::string_view title, int64_t max_width, int64_t max_lines) {
  // Each line but the last takes at most `cap` bytes unless it is a first
  // word wider than the line; so the last line then starts with more than
  // `cap` bytes left, and cuts those as it would cut the whole rest. The
  // lines start at the first word, however many blanks precede it: cut
  // before them, a title of blanks and then words would show nothing.
  const size_t cap = shown_bytes_max(max_width);
  return code_point_prefix(text::trim_white_space_start(title), cap * size_t(std::max<int64_t>(max_lines, 1)) + 4);
}

namespace {

// Whether a start of a title fits its line: no more bytes than a line shows
// and no wider than it.
struct Line_Fit {
  ui::Context* ctx = nullptr;
  ui::Text_Font font;
  int64_t max_width = 1;
  size_t cap = 0;
  bool operator()(std::string_view text) const {
    return text.size() <= cap && text_font_width(ctx, font, text) <= max_width;
  }
};

// A line of `rest` (trimmed) that is not the title's last: the longest
// start of it that ends a word and fits, or its first word, taken whatever
// its width, when none does. Trying each start, one word longer at a time,
// shapes a text of up to a line's bytes per word, and the first view of a
// long list breaks thousands of titles. A start one word longer is never
// narrower, so the line's end is guessed from the characters' unshaped
// advances and then proven by shaping two starts: the guessed one must fit
// and the one a word longer must not. Where the guess was off (kerning,
// ligatures, marks, a font that shapes a word otherwise in its context),
// the starts beside it are tried one at a time until the two are found.
std::string_view next_title_line(std::string_view rest, const Line_Fit& fits) {
  constexpr size_t none = std::string_view::npos;
  const size_t first = rest.find(' ');
  // One word, or a first word so long that no start with a second fits by
  // its bytes alone.
  if (first == none || first + 2 > fits.cap) return rest.substr(0, first);
  // A text of ASCII is measured from its words, each kept measured (see
  // renderer::text_word_widths), at less than the guesses below cost: the
  // width at every word's end is exact, and the line ends at the last one
  // that fits.
  thread_local std::vector<renderer::Word_End> words;
  if (text_font_word_widths(fits.ctx, fits.font, rest, fits.max_width, &words)) {
    size_t line = first;
    for (const renderer::Word_End& w : words) {
      if (size_t(w.end) > fits.cap || w.width > fits.max_width) break;
      line = std::max(line, size_t(w.end));
    }
    return rest.substr(0, line);
  }
  // The guesses, as far as a line could reach.
  thread_local std::vector<double> guess;
  const double max_width = double(fits.max_width);
  text_font_advances_unshaped(fits.ctx, fits.font, rest.substr(0, std::min(rest.size(), fits.cap)), max_width,
                              &guess);
  auto guess_fits = [&](size_t end) { return end < guess.size() && guess[end] <= max_width; };
  const size_t too_long = fits.cap + 1;  // stands for any start of more bytes than a line shows
  // The end of the start one word longer than the one ending at `from`;
  // `none` after the last word.
  auto next_end = [&](size_t from) -> size_t {
    for (size_t at = from; at < rest.size();) {
      if (at + 2 > fits.cap) return too_long;  // a space past the bytes a line shows
      const size_t next = rest.find(' ', at + 1);
      const size_t end = next == none ? rest.size() : next;
      if (end > at + 1) return end > fits.cap ? too_long : end;
      at = end;  // a second space
    }
    return none;
  };
  // The starts the guess fits, shortest first; the first word's is taken.
  thread_local std::vector<size_t> ends;
  ends.assign(1, first);
  size_t miss = none;  // the next start, which the guess does not fit
  for (;;) {
    const size_t end = next_end(ends.back());
    if (end == none) break;
    if (end == too_long || !guess_fits(end)) {
      miss = end;
      break;
    }
    ends.push_back(end);
  }
  auto fits_end = [&](size_t end) { return end <= fits.cap && fits(rest.substr(0, end)); };
  size_t k = ends.size() - 1;
  if (k > 0 && !fits_end(ends[k])) {
    // Guessed too long: back to the longest start that fits.
    do --k;
    while (k > 0 && !fits_end(ends[k]));
    return rest.substr(0, ends[k]);
  }
  // Guessed right, or too short: on to the first start that does not fit.
  size_t line = ends[k];
  while (miss != none && fits_end(miss)) {
    line = miss;
    miss = next_end(miss);
  }
  return rest.substr(0, line);
}

// Breaks a title as title_lines does up to its last line: the lines before
// that one go to `lines` when given, and `count` gets the number of lines,
// the last one counted. Returns the rest the last line is made of, empty
// when there is none.
std::string_view title_break(ui::Context* ctx, ui::Text_Font font, std::string_view title, int64_t max_width,
                             int64_t max_lines, std::vector<std::string_view>* lines, int64_t* count) {
  std::string_view rest = text::trim_white_space(title_shown_part(title, max_width, max_lines));
  const Line_Fit fits{ctx, font, max_width, shown_bytes_max(max_width)};
  int64_t n = 0;
  while (!rest.empty() && n + 1 < max_lines) {
    const std::string_view line = next_title_line(rest, fits);
    // A first word wider than the line is taken whole, but only its start
    // can show: the rest of it lies beyond the row's clip.
    if (lines) lines->push_back(code_point_prefix(line, fits.cap));
    ++n;
    rest = text::trim_white_space(rest.substr(line.size()));
  }
  if (rest.empty() || max_lines < 1) {
    *count = n;
    return {};
  }
  *count = n + 1;
  return rest;
}

}  // namespace

Text_List title_lines(ui::Context* ctx, ui::Text_Font font, std::string_view title, int64_t max_width,
                      int64_t max_lines) {
  std::vector<std::string_view> lines;
  int64_t count = 0;
  const std::string_view last = title_break(ctx, font, title, max_width, max_lines, &lines, &count);
  if (!last.empty()) lines.push_back(last_title_line(ctx, font, last, max_width, shown_bytes_max(max_width)));
  Text_List list = text_list_alloc(ctx, int64_t(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) list.data[i] = lines[i];
  return list;
}

int64_t task_id_width(ui::Context* ctx, const Project& project) {
  // The numbers are set in the monospaced face: numbers of as many digits are
  // as wide, so one of each length is measured. The lengths are counted
  // without writing the numbers out: the list asks in every pass, and this
  // walks every open task of the project.
  int64_t widest = 0;
  uint32_t lengths_measured = 0;
  // From the change keys where the project has them: the ids and statuses
  // side by side, not a line of every task record.
  const Change_Keys& keys = project.change_keys;
  const bool keyed = change_keys_follow(project);
  std::vector<uint8_t> closed;
  if (keyed)
    for (const std::string& status : keys.statuses) closed.push_back(status_closed(status) ? 1 : 0);
  for (size_t k = 0; k < project.tasks.size(); ++k) {
    if (keyed ? closed[keys.keys[k].status] != 0 : status_closed(project.tasks[k].fields.status)) break;
    const int64_t id = keyed ? keys.keys[k].id : project.tasks[k].fields.id;
    if (id <= 0) continue;
    const size_t digits = decimal_size(id);
    if (lengths_measured & (1u << digits)) continue;
    lengths_measured |= 1u << digits;
    widest = std::max(widest, text_font_width(ctx, mono_xs, std::to_string(id)));
  }
  return std::min<int64_t>(widest + ctx->theme.gap[Spacing_Size::LG], 48);
}

Task_Row* task_row_make(ui::Element* parent, std::string_view key, const Project& project, const Task& task,
                        bool selected, int64_t now_ns, bool card, int64_t id_width, Row_Readiness readiness,
                        Date_Format date_format) {
  ui::Context* ctx = parent->ctx;
  Task_Row* row = ui::element_make_in_scope<Task_Row>(ctx, parent, key,
                                                      {ui::Element_Flag::Tab_Stop, ui::Element_Flag::H_Fill}, "Task_Row");
  row->element.opacity = 1;
  const Task_Fields& f = task.fields;
  row->label = task.label;
  row->selected = selected;
  row->card = card;
  row->number = f.id > 0 ? frame_number(ctx, f.id) : std::string_view();
  row->id_width = id_width;
  row->title = task_display_title(task);

  Task_Caption& c = row->caption;
  if (!task.error.empty()) c.error = "unreadable frontmatter";
  if (!f.running.empty())
    c.running = frame_copy(ctx, text::trim_white_space("running " + elapsed_text(f.running, now_ns)));
  c.branch = f.branch;
  c.hardness = f.hardness;
  c.area = f.area;
  c.waits = task_waits(ctx, project, task, &c.waits_more);
  c.can_start = readiness.can_start;
  c.unblocks = readiness.unblocks;
  if (!f.finished.empty()) c.finished = frame_copy(ctx, date_text(f.finished, date_format, Date_Form::Short));
  c.canceled = f.status == "canceled";
  c.goal = task.is_goal;
  if (task.is_goal && f.id != 0) c.progress = goal_progress(project, f.id);

  // Made for every row of every pass: one buffer, kept between rows.
  static thread_local std::string caption;
  caption.clear();
  auto add = [](std::string_view part) {
    if (!caption.empty()) caption += middle_dot;
    caption += part;
  };
  if (!c.error.empty()) add(c.error);
  if (c.goal) add("goal" + std::string(middle_dot) + goal_progress_text(c.progress));
  if (!f.running.empty()) add(text::trim_white_space("running " + date_on_text(f.running, f.branch, now_ns)));
  if (c.waits.count > 0) {
    add("blocked by ");
    caption += join(c.waits.view(), ", ");
    if (c.waits_more > 0) caption += " +" + std::to_string(c.waits_more);
  }
  if (c.can_start) add("can start");
  if (c.unblocks > 0) add(unblocks_text(ctx, c.unblocks));
  if (!c.hardness.empty()) add(c.hardness);
  if (!c.area.empty()) add(c.area);
  row->caption_text = frame_copy(ctx, caption);

  row->running = !f.running.empty();
  row->closed = card && status_closed(f.status);
  row->tone = status_rank(f.status);

  row->element.input.mouse_down = row_mouse_down;
  row->element.input.clicked = ui::receiver_click_activate;
  row->element.input.key_down = ui::receiver_key_activate;
  row->element.control.paint = task_row_paint;
  row->element.control.get_height = task_row_get_height;
  row->element.control.get_height_for_width = task_row_get_height_for_width;
  row->element.control.layout = task_row_layout;
  row->element.control.get_cursor = ui::receiver_cursor_hand;
  row->element.control.inspect = task_row_inspect;
  return row;
}

// ---- heights of unmade rows

namespace {

// Title line counts by the title's content, font and width: the rows a list
// leaves unmade have no element id to find the lines of the made rows by,
// and a list of 10,000 rows asks for each of them in every pass. Kept in
// one open-addressed block, as the renderer keeps its text sizes, since the
// first frame of such a list fills in thousands at once: a node allocated
// for each cost more than measuring its title.
// Counts measured by another renderer than the one asking are dropped: they
// would only make the table longer to probe, past the caches, for titles it
// never finds again.
renderer::Text_Size_Cache& title_counts(const renderer::Context* measurer) {
  static renderer::Text_Size_Cache counts = [] {
    renderer::Text_Size_Cache sized;
    sized.slots_first = size_t(1) << 16;  // a list's and a board's counts: a large page
    return sized;
  }();
  static const renderer::Context* last = nullptr;
  if (measurer != last) {
    counts.clear();
    last = measurer;
  }
  return counts;
}

// Whether a title whose whole takes `one_line` pixels on one line (-1 for
// unknown) is one line at the shape's width, whatever else breaking it
// would try: a start one word longer is never narrower, so every start
// fits where the whole does.
bool title_fits_one_line(std::string_view title, int64_t one_line, const Title_Shape& s) {
  return one_line >= 0 && one_line <= s.max_width && s.max_lines >= 1 && title.size() <= shown_bytes_max(s.max_width);
}

// The renderer that measured a count, as the keys of the counts hold it.
uint64_t title_measurer(const ui::Context* ctx) { return uint64_t(reinterpret_cast<uintptr_t>(ctx->renderer)) << 20; }

// Whether the whole title is worth measuring for one line at the shape.
bool title_one_line_asked(std::string_view title, const Title_Shape& s) {
  return title.size() <= shown_bytes_max(s.max_width) && s.max_lines >= 1;
}

// The key of the width the whole title takes on one line, held apart from
// the counts by width: those mix in the width times 64 and the line limit,
// this a constant none of them is.
renderer::Text_Size_Key title_one_line_key(const ui::Context* ctx, std::string_view title, uint64_t title_hash,
                                           const Title_Shape& s) {
  return {s.font.face, int32_t(ctx->theme.font_size[s.font.size]), int64_t(title.size()),
          ui::id_mix(title_hash + ui::id_mix(title_measurer(ctx) ^ 0xA5A5'0000'0000'003Full))};
}

// The key of the title's line count at the shape's width and line limit.
// The title's length, face and size are held apart; its content, the width,
// the line limit and the renderer that measured it go into the hash.
renderer::Text_Size_Key title_count_key(const ui::Context* ctx, std::string_view title, uint64_t title_hash,
                                        const Title_Shape& s) {
  return {s.font.face, int32_t(ctx->theme.font_size[s.font.size]), int64_t(title.size()),
          ui::id_mix(title_hash + ui::id_mix(uint64_t(s.max_width) * 64 + uint64_t(s.max_lines) + title_measurer(ctx)))};
}

// The count of title_break's lines, and in `one_line` the width the whole
// title takes on one line when it was worth measuring (else -1). That width
// is kept once for every width: a list is measured at two widths, the board
// and the plan at their own, and most titles fit each of them, so a new
// snapshot asks the table once per title instead of once per width and view.
int64_t title_count(ui::Context* ctx, std::string_view title, uint64_t title_hash, const Title_Shape& s,
                    int64_t* one_line = nullptr) {
  renderer::Text_Size_Cache& counts = title_counts(ctx->renderer);
  if (one_line) *one_line = -1;
  if (title_one_line_asked(title, s)) {
    const renderer::Text_Size_Key whole_key = title_one_line_key(ctx, title, title_hash, s);
    double whole = -1;
    if (const double* known = counts.find(whole_key)) {
      whole = *known;
    } else {
      const std::string_view trimmed = text::trim_white_space(title);
      if (!trimmed.empty()) whole = double(text_font_width(ctx, s.font, trimmed));
      counts.insert(whole_key, whole);
    }
    if (one_line) *one_line = int64_t(whole);
    if (title_fits_one_line(title, int64_t(whole), s)) return 1;
  }
  const renderer::Text_Size_Key key = title_count_key(ctx, title, title_hash, s);
  if (const double* known = counts.find(key)) return int64_t(*known);
  // The count needs no text of the last line, which may be cut back word
  // by word to take an ellipsis: only whether there is one.
  int64_t count = 0;
  title_break(ctx, s.font, title, s.max_width, s.max_lines, nullptr, &count);
  counts.insert(key, double(count));
  return count;
}

// Whether any blocker of the task is still open, as task_waits counts them.
bool waits_any(ui::Context* ctx, const Project& project, const Task& task) {
  for (int64_t id : task.fields.blocked_by) {
    const Task* blocker = first_with_id(ctx, project, id);
    if (!blocker || !status_closed(blocker->fields.status)) return true;
  }
  return false;
}

}  // namespace

int64_t title_line_count(ui::Context* ctx, ui::Text_Font font, std::string_view title, uint64_t title_hash,
                         int64_t max_width, int64_t max_lines) {
  return title_count(ctx, title, title_hash, Title_Shape{font, std::max<int64_t>(max_width, 1), max_lines});
}

namespace {

// The facts but whether the task waits, and its title's hash.
Row_Height_Facts own_height_facts(const Task& task) {
  Row_Height_Facts facts;
  facts.title = task_display_title(task);
  const Task_Fields& f = task.fields;
  facts.own = !task.error.empty() || !f.running.empty() || !f.branch.empty();
  facts.core = facts.own || task.is_goal;
  facts.area = !f.area.empty();
  facts.hardness = !f.hardness.empty();
  return facts;
}

}  // namespace

Row_Height_Facts task_row_height_facts(ui::Context* ctx, const Project& project, const Task& task) {
  Row_Height_Facts facts = own_height_facts(task);
  if (!facts.core) facts.core = facts.waits = waits_any(ctx, project, task);
  return facts;
}

Row_Height_Facts task_row_height_facts_shown(ui::Context* ctx, const Project& project, const Task& task,
                                             uint8_t shows) {
  Row_Height_Facts facts;
  facts.title = task_display_title(task);
  facts.own = (shows & shows_own) != 0;
  facts.core = facts.own || task.is_goal;
  facts.area = (shows & shows_area) != 0;
  facts.hardness = (shows & shows_hardness) != 0;
  if (!facts.core && (shows & shows_blockers)) facts.core = facts.waits = waits_any(ctx, project, task);
  return facts;
}

Row_Height_Facts task_row_height_facts_kept(ui::Context* ctx, const Project& project, const Task& task,
                                            const Row_Height_Facts& kept, bool recheck) {
  // A goal folder may have come or gone beside it; the rest is its file's.
  Row_Height_Facts facts = kept;
  facts.title = task_display_title(task);
  facts.core = facts.own || task.is_goal;
  facts.waits = false;
  // Whether it waits was not asked where its own facts gave the line.
  const bool asked = !kept.core || kept.waits;
  if (!facts.core) facts.core = facts.waits = recheck || !asked ? waits_any(ctx, project, task) : kept.waits;
  return facts;
}

bool task_row_needs_readiness(const Row_Height_Facts& facts, const Row_Shape& shape) {
  if (shape.card) return !shape.closed && !facts.core;
  return !facts.core && !facts.area && !facts.hardness;
}

void task_row_height_prefetch(ui::Context* ctx, const Row_Height_Facts& facts, const Row_Shape& shape,
                              int64_t width) {
  Task_Row like;
  like.card = shape.card;
  like.closed = shape.closed;
  like.id_width = shape.id_width;
  const Title_Shape s = title_shape(&like, width);
  // A title that does not fit one line (a card's, often) is asked by width too.
  const renderer::Text_Size_Cache& counts = title_counts(ctx->renderer);
  if (title_one_line_asked(facts.title, s)) counts.prefetch(title_one_line_key(ctx, facts.title, facts.title_hash, s));
  counts.prefetch(title_count_key(ctx, facts.title, facts.title_hash, s));
}

int64_t task_row_height_at(ui::Context* ctx, const Row_Height_Facts& facts, const Row_Shape& shape, int64_t width,
                           Title_Count_Memo memo[2]) {
  Task_Row like;
  like.card = shape.card;
  like.closed = shape.closed;
  like.id_width = shape.id_width;
  const Title_Shape s = title_shape(&like, width);
  const int64_t size = int64_t(ctx->theme.font_size[s.font.size]);
  auto same = [&](const Title_Count_Memo& m) {
    return m.renderer == ctx->renderer && m.title_hash == facts.title_hash && m.title_size == facts.title.size() &&
           m.size == size && m.max_width == s.max_width;
  };
  // A width the title was measured at for one line, at this size.
  auto one_line = [&](const Title_Count_Memo& m) {
    return m.renderer == ctx->renderer && m.title_hash == facts.title_hash && m.title_size == facts.title.size() &&
                   m.size == size
               ? m.one_line
               : -1;
  };
  int64_t count;
  if (same(memo[0])) {
    count = memo[0].count;
  } else if (same(memo[1])) {
    count = memo[1].count;
  } else if (const int64_t known = std::max(one_line(memo[0]), one_line(memo[1]));
             title_fits_one_line(facts.title, known, s)) {
    count = 1;
    memo[1] = memo[0];
    memo[0] = {ctx->renderer, facts.title_hash, facts.title.size(), size, s.max_width, count, known};
  } else {
    int64_t whole = -1;
    count = title_count(ctx, facts.title, facts.title_hash, s, &whole);
    memo[1] = memo[0];
    memo[0] = {ctx->renderer, facts.title_hash, facts.title.size(), size, s.max_width, count, whole};
  }
  // As task_row_get_height_for_width, with caption_has_line's tests.
  const int64_t lines = 20 * std::max<int64_t>(1, count);
  if (!shape.card) return lines + (facts.core || facts.area || facts.hardness || facts.ready ? 39 : 19);
  if (shape.closed) return lines + (facts.area ? 54 : 34);
  return lines + (facts.core || facts.ready ? 62 : 42);
}

// ---- receivers

int64_t task_row_get_height(ui::Element* e) {
  Task_Row* row = as_row(e);
  bool line = caption_has_line(row);
  if (!row->card) return line ? 59 : 39;
  if (row->closed) return row->caption.area.empty() ? 54 : 74;
  return line ? 82 : 62;
}

int64_t task_row_get_height_for_width(ui::Element* e, int64_t width) {
  Task_Row* row = as_row(e);
  int64_t lines = std::max<int64_t>(1, row_title_count(row, width));
  int64_t extra;
  if (!row->card)
    extra = caption_has_line(row) ? 39 : 19;
  else if (row->closed)
    extra = row->caption.area.empty() ? 34 : 54;
  else
    extra = caption_has_line(row) ? 62 : 42;
  return 20 * lines + extra;
}

void task_row_layout(ui::Element* e) {
  Task_Row* row = as_row(e);
  row->lines = row_title_lines(row, e->bounds.r - e->bounds.l);
}

void task_row_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  Task_Row* row = as_row(e);
  props->role = "button";
  props->name = row->label;
  props->value = row->caption_text;
  props->has_value = !row->caption_text.empty();
  props->selected = row->selected;
  props->has_selected = true;
  props->activatable = true;
}

// ---- painting

void task_row_paint(ui::Element* e, const ui::Painter& painter) {
  Task_Row* row = as_row(e);
  ui::Context* ctx = e->ctx;
  int64_t track = ui::id_derive(key_seed(e->key), "ember");
  float glow = ui::motion_value(ctx, track, row->running ? 1.0f : 0.0f, 0.3f, ui::Motion_Curve::Ease_In_Out);
  if (row->card)
    card_paint(row, painter, glow);
  else
    list_row_paint(row, painter, glow);
}

void task_caption_paint(const ui::Painter& painter, ui::Context* ctx, const Task_Caption& c, int64_t x, int64_t right,
                        int64_t y, ui::Color strong, ui::Color soft, bool compact, bool closed, ui::Color background) {
  int64_t gap_md = ctx->theme.gap[Spacing_Size::MD], gap_lg = ctx->theme.gap[Spacing_Size::LG];
  auto text_at = [&](ui::Text_Font font, std::string_view text, int64_t at, ui::Color color) -> int64_t {
    if (at >= right) return 0;
    return ui::paint_text(painter, ctx, font, ui::fit_text_end(ctx, font, text, right - at), at, y, color);
  };
  if (!c.error.empty()) x += text_at(sans_xs, c.error, x, soft) + gap_md;
  if (!c.running.empty()) {
    point_marker_paint(painter, x, y);
    int64_t w = text_at(sans_bold_xs, c.running, x + 15, ember_ink());
    if (!c.branch.empty()) text_at(mono_xs, c.branch, x + 15 + w + gap_md, strong);
    return;
  }
  if (!c.branch.empty() && !closed) {
    text_at(mono_xs, c.branch, x, strong);
    return;
  }
  if (c.goal && !closed) {
    int64_t room = std::max<int64_t>(0, right - x);
    int64_t w = std::min<int64_t>(40, room);
    if (w > 0) {
      ui::paint_fill(painter, {x, x + w, y - 3, y + 3}, color_alpha(strong, 0x23), std::min<int64_t>(w, 6) / 2);
      const Goal_Progress& p = c.progress;
      if (p.total > 0) {
        int64_t d = p.done * w / p.total;
        int64_t u = p.running * w / p.total;
        if (p.running > 0) u = std::max<int64_t>(u, 6);
        u = std::min(u, w - d);
        if (u > 0) ui::paint_fill(painter, {x + d, x + d + u, y - 3, y + 3}, ember(), std::min<int64_t>(u, 6) / 2);
        if (p.done > 0) ui::paint_fill(painter, {x, x + std::max<int64_t>(d, 6), y - 3, y + 3}, strong, 3);
      }
    }
    int64_t tx = x + w + gap_md;
    std::string_view text = frame_copy(ctx, goal_progress_text(c.progress));
    const Goal_Progress& p = c.progress;
    if (text_font_width(ctx, sans_xs, text) > right - tx && p.total > 0) {
      std::string running = p.running > 0 ? std::string(middle_dot) + std::to_string(p.running) + " running" : "";
      text = frame_copy(ctx, std::to_string(p.done) + " of " + std::to_string(p.total) + running);
      if (text_font_width(ctx, sans_xs, text) > right - tx)
        text = frame_copy(ctx, std::to_string(p.done) + "/" + std::to_string(p.total) + running);
    }
    x = tx + text_at(sans_xs, text, tx, strong) + gap_lg;
  } else if (!closed) {
    std::string_view u;
    if (c.unblocks > 0) {
      u = unblocks_text(ctx, c.unblocks);
      if (c.can_start || c.waits.count > 0) u = ui::context_frame_text(ctx, {middle_dot, u});
    }
    int64_t uw = u.empty() ? 0 : text_font_width(ctx, sans_xs, u);
    bool painted = false;
    int64_t at = x;
    if (c.can_start) {
      outline_append(painter, {x + 1, x + 7, y - 3, y + 3}, 2, strong, 3);
      at = x + 13;
      int64_t room = right - at - uw;
      if (room >= 1) at += ui::paint_text(painter, ctx, sans_xs, ui::fit_text_end(ctx, sans_xs, "can start", room), at, y, strong);
      painted = true;
    } else if (c.waits.count > 0) {
      std::string_view w = waits_text(ctx, c.waits.view(), std::max<int64_t>(1, right - x - uw), c.waits_more);
      at += text_at(sans_xs, w, at, strong);
      painted = true;
    }
    if (!u.empty()) {
      at += text_at(sans_xs, u, at, strong);
      painted = true;
    }
    if (painted) x = at + gap_lg;
  }
  if (compact && !closed) return;
  std::string_view values[2];
  int64_t n = 0;
  if (!compact && !c.hardness.empty()) values[n++] = c.hardness;
  if (!c.area.empty()) values[n++] = c.area;
  if (n > 0 && x < right)
    values_paint(painter, ctx, sans_xs, std::span<const std::string_view>(values, size_t(n)), x, right, y, soft,
                 background, middle_dot);
}

const int64_t* row_height_sums(ui::Context* ctx, Row_Height_Sums& cache, const Row_Run& run, int64_t width) {
  for (int k = 0; k < 2; ++k)
    if (cache.widths[k] == width) return cache.sums[k];
  const int k = cache.next;
  cache.next = 1 - cache.next;
  if (!cache.sums[k]) cache.sums[k] = frame_array<int64_t>(ctx, run.count + 1, "row heights");
  int64_t* sums = cache.sums[k];
  sums[0] = 0;
  for (int64_t i = 0; i < run.count; ++i) {
    if (run.height) {
      sums[i + 1] = sums[i] + run.height(run, i, width);
      continue;
    }
    Row_Shape shape = run.shape;
    if (run.closed) shape.closed = run.closed[i];
    sums[i + 1] = sums[i] + task_row_height_at(ctx, run.facts[i], shape, width, run.memos[run.tasks[i]].data());
  }
  cache.widths[k] = width;
  return sums;
}

Row_Window row_window(ui::Context* ctx, uint64_t scroll_id, int64_t pad) {
  const ui::Scroll_Session* session = ui::context_scroll_session(ctx, scroll_id);
  ui::Rect port = session->viewport;
  if (ui::rect_empty(port)) port = ctx->viewport;
  const int64_t tall = port.b - port.t;
  const int64_t margin = std::max<int64_t>(tall / 2, 240);
  const auto offset = int64_t(std::max(session->scroll_y, 0.0));
  return {std::max<int64_t>(port.r - port.l - 2 * pad, 0), offset - margin, offset + tall + margin};
}

}  // namespace varnel
