/*
 * Builds and paints the renderer diagnostics: a tray of switches, statistics lines, a damage map
 * and a frame-time graph, made as elements under the root on each pass while the tray is open;
 * outlines, clip bounds or a damage badge painted after the tree; and a CSV frame log. The
 * window's frame callback drives the data side. debug_frame_before_end clears the renderer's cache
 * state while a full raster is forced, and debug_frame_after_present copies the renderer's last
 * statistics into `last`, pushes the total into the ring history and writes a log row. The tray
 * and badge read `last` and the history when painted, so they show the most recently completed
 * frame.
 */
#include "ui/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "renderer/renderer.h"
#include "ui/button.h"
#include "ui/context.h"
#include "ui/label.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/widget.h"

namespace ui {

namespace {

// Colours of the diagnostics, 0xAARRGGBB.
constexpr Color accent = 0xFFFFBE50;
constexpr Color region_fill = 0x23FFBE50;
constexpr Color region_outline = 0xE5FFBE50;
constexpr Color frame_line = 0xCCFFBE50;
constexpr Color clip_outline = 0xB9FFBE50;
constexpr Color bounds_outline = 0x7DAE84FF;
constexpr Color input_outline = 0xA550D2F0;
constexpr Color bar_fast = 0xFF70CD96;
constexpr Color bar_slow = 0xFFEE6C76;
// One 60 Hz frame in milliseconds. It is the graph's reference line and the threshold between fast
// and slow bars.
constexpr float frame_budget_ms = 16.666666f;

#ifdef __OPTIMIZE__
// Shown in the tray hint and in the last CSV column. GCC and Clang define __OPTIMIZE__ when
// optimizing.
constexpr const char* build_word = "optimized";
#else
constexpr const char* build_word = "debug";
#endif

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the length the whole text would need, or a negative value on error. Clamping
// to 0..511 keeps the copy within what was written, so longer text is cut at 511 characters and a
// failure gives an empty string.
std::string format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return std::string(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// Looks up the reason's CSV name by its underlying value, so the table has to follow the enum's
// order. A value past the end of the table gives "Unknown".
const char* reason_member(renderer::Full_Raster_Reason r) {
  static constexpr const char* names[] = {"None",          "First_Frame",    "Invalid_Cache",
                                          "No_Opaque_Base", "Too_Many_Tiles", "Too_Many_Regions"};
  return size_t(r) < std::size(names) ? names[size_t(r)] : "Unknown";
}

// Indexed by the command kind's underlying value, like reason_member, with "Unknown" past the end.
const char* kind_member(renderer::Command_Kind k) {
  static constexpr const char* names[] = {"Solid_Rect",   "Line",      "Rounded_Rect",    "Linear_Gradient",
                                          "Radial_Gradient", "Glyph_Run", "Rounded_Outline", "Path_Fill",
                                          "Path_Stroke",  "Image",     "Dashed_Rule",     "Shadow"};
  return size_t(k) < std::size(names) ? names[size_t(k)] : "Unknown";
}

// Both divide by a million: pixels become megapixels and nanoseconds become milliseconds.
double mpx(int64_t pixels) { return double(pixels) / 1e6; }
double ms(int64_t ns) { return double(ns) / 1e6; }

// ---- Tray elements ----

struct Debug_Tray {
  // Comes first, so the Element* that the control procedures receive can be cast back to the tray
  // with reinterpret_cast.
  Element element;  // struct_name "Debug_Tray"
  // Set from the tray bounds on each build. Layout, paint and hit-testing use it in place of the
  // element's own bounds.
  Rect popup_bounds;
};
struct Debug_Graph {
  Element element;
};
struct Debug_Damage_Map {
  Element element;
};

void debug_tray_layout(Element* e) {
  const Rect r = reinterpret_cast<Debug_Tray*>(e)->popup_bounds;
  // Every child is arranged over the whole tray rectangle, whatever bounds the root gave the tray
  // element.
  for (Element* c = e->children.head; c; c = c->node.next) element_arrange(c, r);
}

void debug_tray_paint(Element* e, const Painter& p) {
  const Theme& t = e->ctx->theme;
  const Rect r = reinterpret_cast<Debug_Tray*>(e)->popup_bounds;
  const int64_t radius = t.radius[Spacing_Size::LG];
  paint_fill(p, r, with_alpha(t.bg_subtle, 0xF7), radius);
  paint_outline(p, r, 1, t.border_hover, radius);
}

// Takes every point inside the tray.
Element* debug_tray_find(Element* e, int64_t x, int64_t y) {
  // A point outside the tray gives null, so the hit test falls through to what lies below.
  // Children are tried from the last to the first. A point inside that no child takes lands on the
  // tray itself, so it never reaches the tree underneath.
  if (!rect_contains(reinterpret_cast<Debug_Tray*>(e)->popup_bounds, x, y)) return nullptr;
  for (Element* c = e->children.tail; c; c = c->node.prev)
    if (Element* hit = element_at_point(c, x, y)) return hit;
  return e;
}

void caption_at(const Painter& p, Context* ctx, std::string_view text, int64_t x, int64_t y, Color color) {
  // A colour that cannot be seen skips the glyph run entirely.
  if (color_invisible(color)) return;
  const Text_Font& font = ctx->theme.text_fonts[Text_Style::Caption];
  paint_glyph_run(p, font.face, float(ctx->theme.font_size[font.size]), text, x, y, color);
}

void panel_frame_paint(const Painter& p, const Theme& t, Rect b) {
  const int64_t radius = t.radius[Spacing_Size::SM];
  paint_fill(p, b, t.bg_app, radius);
  paint_outline(p, b, 1, t.border_subtle, radius);
}

void debug_graph_paint(Element* e, const Painter& p) {
  Context* ctx = e->ctx;
  const Theme& t = ctx->theme;
  const Debug_Overlay& d = ctx->debug;
  const Rect b = e->bounds;
  panel_frame_paint(p, t, b);
  caption_at(p, ctx, "Frame time · newest at right", b.l + 8, b.t + 6, t.text_low);
  // history_count never goes past the ring size, but the min still bounds the ring reads.
  const int64_t count = std::min<int64_t>(d.history_count, debug_history_size);
  if (count <= 0) {
    caption_at(p, ctx, "Waiting for frames…", b.l + 8, b.t + 42, t.text_low);
    return;
  }
  // The scale is at least 33.3 ms, so the 16.7 ms line always sits at half height or lower.
  const float top = debug_graph_top(d);
  caption_at(p, ctx, context_frame_text(ctx, {format("%.1f", double(top))}), b.l + 7, b.t + 19, t.text_low);
  caption_at(p, ctx, "0", b.l + 19, b.b - 29, t.text_low);

  // The plot area leaves 34 px on the left for the axis labels and 8 px on the right, with the
  // base 18 px above the bottom. H also removes the 24 px heading strip.
  const int64_t left = b.l + 34, right = b.r - 8, base = b.b - 18;
  const int64_t H = (b.b - b.t) - 42;
  const Color grid = with_alpha(t.border_subtle, 0xCC);
  for (int64_t y : {base - int64_t(0.5 * double(H)), base - H})
    paint_line(p, {float(left), float(y)}, {float(right), float(y)}, 1, grid);
  // The budget line is placed on the same scale as the bars.
  const int64_t y16 = base - int64_t(frame_budget_ms * float(H) / top);
  paint_line(p, {float(left), float(y16)}, {float(right), float(y16)}, 1, frame_line);
  caption_at(p, ctx, "16.7", b.r - 36, y16 - 11, accent);

  // Each of the 120 slots gets an equal share of the width. For example, a 240-wide graph has
  // right - left = 198, so X = 1, step 1 and bar 1. With X = 3, bars are 2 px wide with a 1 px
  // gap.
  const int64_t X = (right - left) / debug_history_size;
  const int64_t step = std::max<int64_t>(X, 1), bar = std::max<int64_t>(X, 2) - 1;
  for (int64_t j = 0; j < count; ++j) {
    // head is the next slot to be written, so head - count + j walks from the oldest sample to the
    // newest. Adding the size before the modulo keeps the index from going negative. For example,
    // head 5 with count 120 reads 5..119 and then 0..4.
    const float v = d.history[(d.history_head - count + j + debug_history_size) % debug_history_size];
    // Bars end flush at `right`, so with fewer than 120 samples the graph fills in from the right.
    const int64_t x = right - count * step + j * step;
    // Samples above top are capped at full height, and every bar is at least 1 px tall.
    const int64_t h = std::max<int64_t>(int64_t(std::min(v / top, 1.0f) * float(H)), 1);
    paint_fill(p, Rect{x, x + bar, base - h, base}, v > frame_budget_ms ? bar_slow : bar_fast, 0);
  }
}

// One outline command over `r` under the frame's current clip.
void append_outline(const Painter& p, Rect r, float width, Color color, int64_t radius) {
  // Builds the Rounded_Outline command itself and appends it to the frame's prepared list, using
  // the width and radius exactly as given.
  renderer::Command c;
  c.kind = renderer::Command_Kind::Rounded_Outline;
  c.x = r.l;
  c.y = r.t;
  c.width = r.r - r.l;
  c.height = r.b - r.t;
  c.radius = radius;
  c.line_width = width;
  c.primary_color = color;
  renderer::prepared_append(p.frame, c);
}

// Clipped to `r`, an outline 1 pixel inside it.
void outline_inset(const Painter& p, Rect r, float width, Color color) {
  // A rectangle 2 px or less across in either direction has no inside and is skipped. The radius
  // drops to 0 when the inner rectangle is only 1 px thin.
  const Rect in{r.l + 1, r.r - 1, r.t + 1, r.b - 1};
  if (rect_empty(in)) return;
  paint_clip(p, r);
  append_outline(p, in, width, color, std::min(in.r - in.l, in.b - in.t) == 1 ? 0 : 1);
}

void debug_damage_map_paint(Element* e, const Painter& p) {
  Context* ctx = e->ctx;
  const Theme& t = ctx->theme;
  const Debug_Overlay& d = ctx->debug;
  const Rect b = e->bounds;
  panel_frame_paint(p, t, b);
  // A surface size of 0 is taken as 1, so the scale never divides by zero.
  const int64_t sw = std::max<int64_t>(d.last.surface_width, 1), sh = std::max<int64_t>(d.last.surface_height, 1);
  // One scale for both axes keeps the surface's proportions. For example, a 160×96 panel and a
  // 1920×1080 surface give k = min(0.083, 0.089) = 0.083. The map is then 160×90, centred with 3
  // px above and below.
  const double k = std::min(double(b.r - b.l) / double(sw), double(b.b - b.t) / double(sh));
  const int64_t w = int64_t(double(sw) * k), h = int64_t(double(sh) * k);
  const int64_t ox = b.l + (b.r - b.l - w) / 2, oy = b.t + (b.b - b.t - h) / 2;
  const Rect map{ox, ox + w, oy, oy + h};
  // After a full raster no regions are drawn; the whole map gets a 2 px outline instead.
  const bool full = d.last.renderer.full_raster_reason != renderer::Full_Raster_Reason::None;
  if (ctx->renderer && !full) {
    const float density = std::max(d.last.pixel_density, 1.0f);
    // The tray bounds are multiplied by the last pixel density to put them in the same units as
    // the damage regions before the overlap test.
    const Rect tray{int64_t(float(d.tray_bounds.l) * density), int64_t(float(d.tray_bounds.r) * density),
                    int64_t(float(d.tray_bounds.t) * density), int64_t(float(d.tray_bounds.b) * density)};
    const auto& regions = ctx->renderer->damage.regions;
    for (const renderer::Damage_Region& r : regions) {
      if (rects_overlap(Rect{r.left, r.right, r.top, r.bottom}, tray)) continue;  // the tray's own damage
      // Regions are scaled with integer division and kept at least 1 px wide and tall, so tiny
      // damage stays visible. For example, 0..64 on a 1920-wide surface with w 160 maps to x 0..5.
      const int64_t x0 = ox + r.left * w / sw, x1 = std::max(ox + r.right * w / sw, x0 + 1);
      const int64_t y0 = oy + h * r.top / sh, y1 = std::max(oy + h * r.bottom / sh, y0 + 1);
      paint_fill(p, Rect{x0, x1, y0, y1}, region_fill, 0);
      // The outline sits 1 px inside the fill and is drawn only when that leaves an inside.
      if (x0 + 1 < x1 - 1 && y0 + 1 < y1 - 1) append_outline(p, Rect{x0 + 1, x1 - 1, y0 + 1, y1 - 1}, 1, region_outline, 0);
    }
    // When no regions are listed but the dirty count is nonzero, the whole map is outlined in the
    // border colour, unless that colour cannot be seen.
    if (regions.empty() && ctx->renderer->damage.dirty_count != 0 && !color_invisible(t.border_ui))
      outline_inset(p, map, 1, t.border_ui);
  }
  if (full) outline_inset(p, map, 2, region_outline);
}

// ---- Frame log ----

bool is_directory(const char* path) {
  struct stat st;
  // Null, empty, missing or non-directory paths all give false. stat follows links, so a link to a
  // directory counts as one.
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_all(int fd, std::string_view text) {
  // A single write call. A short write counts as a failure, and a negative descriptor fails
  // without any call.
  return fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
}

// Opens the kept path again: never through a link, never creating it, and
// only a regular file of ours with a single name is emptied for reuse.
int reopen_own_file(const std::string& path) {
  // O_NOFOLLOW makes open fail when the last component is a symbolic link. Without O_CREAT, a
  // missing file fails as well.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The checks run through fstat on the opened descriptor, so they apply to the same file that is
  // then truncated. Any failed check closes the descriptor and returns -1.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
      ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ---- Tray build ----

Rect debug_tray_bounds(Rect v) {
  // 372 is the width of 360 plus the 12 px margin. Near the left edge, the 12 px margin wins over
  // the right one. For example, a 1280×800 viewport gives left 908, height 682, top 106, so the
  // tray is {908, 1268, 106, 788}.
  const int64_t left = std::max(v.r - 372, v.l + 12);
  const int64_t height = std::min<int64_t>(v.b - v.t - 24, 682);
  const int64_t top = std::max(v.b - height - 12, v.t + 12);
  return Rect{left, left + 360, top, top + height};
}

std::string debug_mode_text(const renderer::Stats& s) {
  using renderer::Full_Raster_Reason;
  // No_Changes is checked before the reason, whatever reason the stats carry.
  if (s.result == renderer::Renderer_Result::No_Changes) return "semantic hash hit";
  if (s.result == renderer::Renderer_Result::Success && s.full_raster_reason == Full_Raster_Reason::None)
    return "damaged tiles";
  switch (s.full_raster_reason) {
    case Full_Raster_Reason::First_Frame: return "full: first frame";
    case Full_Raster_Reason::Invalid_Cache: return "full: invalidated";
    case Full_Raster_Reason::No_Opaque_Base: return "full: no opaque base";
    case Full_Raster_Reason::Too_Many_Tiles: return "full: too many tiles";
    case Full_Raster_Reason::Too_Many_Regions: return "full: scattered tiles";
    default: return "full raster";
  }
}

std::string debug_badge_text(const Debug_Frame_Stats& last) {
  using renderer::Full_Raster_Reason;
  const renderer::Stats& s = last.renderer;
  // The first frame gives an empty badge, so debug_overlays_paint draws nothing for it.
  if (s.full_raster_reason == Full_Raster_Reason::First_Frame) return {};
  if (s.full_raster_reason == Full_Raster_Reason::None) {
    if (s.tile_count == 0) return {};  // a skipped frame
    return format("damage · %" PRId64 "/%" PRId64 " · %.2f/%.2f MPx · scan %.2f · compose %.2f ms", s.dirty_tiles,
                  s.tile_count, mpx(s.composed_pixels), mpx(last.surface_width * last.surface_height),
                  ms(s.damage_ns), ms(s.compose_ns));
  }
  const char* reason = "unknown";
  switch (s.full_raster_reason) {
    case Full_Raster_Reason::Invalid_Cache: reason = "cache invalid"; break;
    case Full_Raster_Reason::No_Opaque_Base: reason = "no opaque base"; break;
    case Full_Raster_Reason::Too_Many_Tiles: reason = "too many tiles"; break;
    case Full_Raster_Reason::Too_Many_Regions: reason = "scattered tiles"; break;
    default: break;
  }
  return format("full · %s · %.2f MPx · compose %.2f ms", reason, mpx(s.composed_pixels), ms(s.compose_ns));
}

float debug_graph_top(const Debug_Overlay& d) {
  const int64_t count = std::min<int64_t>(d.history_count, debug_history_size);
  float largest = frame_budget_ms;
  for (int64_t j = 0; j < count; ++j)
    largest = std::max(largest, d.history[(d.history_head - count + j + debug_history_size) % debug_history_size]);
  return std::max(1.15f * largest, 33.333332f);
}

void debug_tray_build(Context* ctx) {
  Debug_Overlay& d = ctx->debug;
  // Bounds are cleared first, so a closed tray leaves empty bounds for this pass.
  d.tray_bounds = Rect{};
  if (!d.open || !ctx->root) return;
  d.tray_bounds = debug_tray_bounds(ctx->viewport);

  // Built once and shared by every tray element; only the procedures set here are filled in.
  static constexpr Control_Receiver tray_control = [] {
    Control_Receiver c;
    c.layout = debug_tray_layout;
    c.paint = debug_tray_paint;
    c.find_by_point = debug_tray_find;
    return c;
  }();
  Debug_Tray* tray =
      element_make_in_scope<Debug_Tray>(ctx, ctx->root, "__debug-tray", {Element_Flag::Clip_Children}, "Debug_Tray");
  tray->popup_bounds = d.tray_bounds;
  tray->element.control = tray_control;

  Element* panel = &panel_make(&tray->element, "content", false, Spacing_Size::XS, Spacing_Size::MD)->element;
  label_make(panel, "title", "Renderer diagnostics", Text_Style::Heading, false, false);
  label_make(panel, "hint", context_frame_text(ctx, {format("Completed-frame renderer timings · %s build", build_word)}),
             Text_Style::Caption, false, true);
  // Each checkbox is given a pointer to its Debug_Overlay switch and writes into it.
  checkbox_make(panel, "bounds", "Outline arranged elements", &d.show_bounds);
  checkbox_make(panel, "input", "Outline input areas", &d.show_input_areas);
  checkbox_make(panel, "clips", "Show clipping bounds", &d.show_clip_bounds);
  checkbox_make(panel, "damage", "Show damage outside the tray", &d.show_damage);
  checkbox_make(panel, "freeze", "Freeze frame history", &d.freeze_history);
  checkbox_make(panel, "force", "Force full raster", &d.force_full_compose);
  // The return value triggers a log switch on that pass, so the file opens or closes at once. A
  // failed open sets log_frames back to false.
  if (checkbox_make(panel, "log", "Log frames to a CSV", &d.log_frames)) debug_log_switch(&d, int64_t(std::time(nullptr)));

  const Debug_Frame_Stats& l = d.last;
  const renderer::Stats& s = l.renderer;
  // Each text is copied into the frame arena so the label's view outlives the local std::string.
  // The first line passes true and false where the others pass false and true.
  auto line = [&](std::string_view key, const std::string& text, bool first) {
    label_make(panel, key, context_frame_text(ctx, {text}), Text_Style::Caption, first, !first);
  };
  line("frame",
       format("frame %" PRId64 " · %.2f ms · %.0f fps", l.frame, double(l.total_ms),
              1000.0 / std::max(double(l.total_ms), 0.01)),
       true);
  line("times",
       format("ui %.2f  paint %.2f  compose %.2f  present %.2f ms", double(l.ui_ms), double(l.paint_ms),
              double(l.compose_ms), double(l.present_ms)),
       false);
  line("commands",
       format("%" PRId64 " commands · %" PRId64 " changed · %s", l.commands, s.changed_commands,
              debug_mode_text(s).c_str()),
       false);
  line("tiles",
       format("%" PRId64 "/%" PRId64 " tiles dirty · %.2f of %.2f MPx · scan %.2f ms", s.dirty_tiles, s.tile_count,
              mpx(s.composed_pixels), mpx(l.surface_width * l.surface_height), ms(s.damage_ns)),
       false);
  line("surface",
       format("surface %" PRId64 "×%" PRId64 " @ %.2fx · retained state %" PRId64 " · input %" PRId64, l.surface_width,
              l.surface_height, double(l.pixel_density), l.retained_states, l.input_events),
       false);

  // These give fixed preferred sizes: 160×96 for the map and 240×116 for the graph. Both are made
  // with H_Fill.
  static constexpr Control_Receiver map_control = [] {
    Control_Receiver c;
    c.get_width = [](Element*) -> int64_t { return 160; };
    c.get_height = [](Element*) -> int64_t { return 96; };
    c.paint = debug_damage_map_paint;
    return c;
  }();
  static constexpr Control_Receiver graph_control = [] {
    Control_Receiver c;
    c.get_width = [](Element*) -> int64_t { return 240; };
    c.get_height = [](Element*) -> int64_t { return 116; };
    c.paint = debug_graph_paint;
    return c;
  }();
  element_make_in_scope<Debug_Damage_Map>(ctx, panel, "damage-map", {Element_Flag::H_Fill}, "Debug_Damage_Map")
      ->element.control = map_control;
  element_make_in_scope<Debug_Graph>(ctx, panel, "frame-history", {Element_Flag::H_Fill}, "Debug_Graph")
      ->element.control = graph_control;
}

// ---- Overlays painted after the tree ----

void debug_outline_paint(Element* e, const Painter& p, bool input_areas) {
  const Input_Receiver& in = e->input;
  // In input mode, only elements with at least one input procedure set are outlined. In bounds
  // mode, every non-empty element is. The walk goes into all children either way.
  const bool takes_input = in.mouse_moved || in.mouse_down || in.mouse_up || in.mouse_wheel || in.clicked ||
                           in.double_clicked || in.key_down || in.text_input;
  if ((!input_areas || takes_input) && !rect_empty(e->bounds))
    outline_inset(p, e->bounds, 1, input_areas ? input_outline : bounds_outline);
  for (Element* c = e->children.head; c; c = c->node.next) debug_outline_paint(c, p, input_areas);
}

void debug_clip_paint(Element* e, const Painter& p) {
  // Only elements that clip their children have their clip rectangle outlined.
  if (e->flags.has(Element_Flag::Clip_Children) && !rect_empty(e->clip)) outline_inset(p, e->clip, 1, clip_outline);
  for (Element* c = e->children.head; c; c = c->node.next) debug_clip_paint(c, p);
}

void debug_overlays_paint(Context* ctx, const Painter& p) {
  const Debug_Overlay& d = ctx->debug;
  // While the tray is open the badge is never drawn, and the outline and clip switches take effect
  // only then.
  if (d.open && ctx->root) {
    if (d.show_bounds) debug_outline_paint(ctx->root, p, false);
    if (d.show_input_areas) debug_outline_paint(ctx->root, p, true);
    if (d.show_clip_bounds) debug_clip_paint(ctx->root, p);
    return;
  }
  // With the tray closed, show_damage alone decides whether the badge appears.
  if (!d.show_damage) return;
  const std::string line = debug_badge_text(d.last);
  if (line.empty()) return;
  // Copied into the frame arena so the painted text outlives this local string.
  const std::string_view text = context_frame_text(ctx, {line});
  const Theme& t = ctx->theme;
  const Text_Font& font = t.text_fonts[Text_Style::Caption];
  const float size = float(t.font_size[font.size]);
  const renderer::Text_Size ts = renderer::text_size(ctx->renderer, font.face, text, size);
  const int64_t px = t.padding[Spacing_Size::SM], py = t.padding[Spacing_Size::XS];
  const Rect& v = ctx->viewport;
  // The badge sits 12 px in from the top-right corner but never starts closer than 12 px to the
  // left edge.
  const int64_t x = std::max(v.r - ts.width - 2 * px - 12, v.l + 12);
  const Rect box{x, x + ts.width + 2 * px, v.t + 12, v.t + 12 + ts.height + 2 * py};
  paint_fill(p, box, with_alpha(t.bg_subtle, 0xF2), t.radius[Spacing_Size::SM]);
  paint_outline(p, box, 1, with_alpha(t.border_ui, 0xE5), t.radius[Spacing_Size::SM]);
  caption_at(p, ctx, text, x + px, box.t + py, t.text_hi);
}

// ---- Frame log ----

std::string debug_log_path(int64_t seconds) {
  // XDG_RUNTIME_DIR is used only when it names an existing directory. Otherwise TMPDIR is taken as
  // set, or /tmp when it is unset or empty. The caller's seconds set the file name.
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (!is_directory(folder)) folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  return format("%s/fenwix-frames-%" PRId64 ".csv", folder, seconds);
}

void debug_log_close(Debug_Overlay* d) {
  // Setting -1 after closing makes a second close do nothing and lets debug_log_switch open the
  // file again.
  if (d->log_fd >= 0) ::close(d->log_fd);
  d->log_fd = -1;
}

void debug_log_switch(Debug_Overlay* d, int64_t now_seconds) {
  if (!d->log_frames) {
    debug_log_close(d);
    return;
  }
  // Ticked with a file already open: nothing to do.
  if (d->log_fd >= 0) return;
  int fd = -1;
  if (d->log_path.empty()) {
    std::string path = debug_log_path(now_seconds);
    // O_EXCL fails if the name already exists, and mode 0600 limits the file to its owner. The
    // path is kept only on success, so a failed first attempt tries a fresh name next time.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) d->log_path = std::move(path);
  } else {
    // Later switch-ons reopen the kept path and start the log over from empty.
    fd = reopen_own_file(d->log_path);
  }
  if (fd < 0) {
    // A failure sets the switch back to off, so the tray's box shows the log as off.
    d->log_frames = false;
    return;
  }
  d->log_fd = fd;
  // The path is announced on stderr each time the log opens. The header is written again after
  // each reopen because the file was emptied.
  std::fprintf(stderr, "fenwix: frame log at %s\n", d->log_path.c_str());
  write_all(fd, debug_log_header);
}

std::string debug_log_row(const Debug_Frame_Stats& l) {
  const renderer::Stats& s = l.renderer;
  // The fields follow debug_log_header column by column, so a new column means changing both in
  // the same order. A row longer than 511 characters is cut by format.
  return format("%" PRId64 ",%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64
                ",%" PRId64 ",%" PRId64 ",%s,%" PRId64 ",%s,%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%s\n",
                l.frame, double(l.total_ms), double(l.ui_ms), double(l.paint_ms), double(l.compose_ms),
                ms(s.damage_ns), double(l.present_ms), l.commands, s.changed_commands, s.program_commands,
                s.dirty_tiles, s.tile_count, s.regions, s.composed_pixels, reason_member(s.full_raster_reason),
                s.skipped_frames, kind_member(s.changed_kind), s.changed_bounds.left, s.changed_bounds.top,
                s.changed_bounds.right, s.changed_bounds.bottom, build_word);
}

// ---- The frame callback's duties ----

void debug_frame_before_end(Context* ctx) {
  // Acts only while the tray is open and asks for a full raster, and repeats on every such frame.
  // It clears the renderer's damage validity and its target generation and hash.
  if (!ctx->debug.open || !ctx->debug.force_full_compose || !ctx->renderer) return;
  renderer::Context* r = ctx->renderer;
  r->damage.valid = false;
  r->target_generation = 0;
  r->target_hash = 0;
}

void debug_frame_after_present(Context* ctx, const Debug_Frame_End& end) {
  Debug_Overlay& d = ctx->debug;
  Debug_Frame_Stats& l = d.last;
  // Without a renderer, the previous renderer stats stay in `last`.
  if (ctx->renderer) l.renderer = ctx->renderer->last_stats;
  // commands is 0 when the frame end carries no frame.
  l.commands = end.frame ? int64_t(end.frame->prepared.commands.size()) : 0;
  l.compose_ms = float(ms(l.renderer.compose_ns));
  l.present_ms = end.present_ms;
  l.surface_width = end.surface_width;
  l.surface_height = end.surface_height;
  l.pixel_density = std::max(end.pixel_density, 1.0f);
  // total sums the four stage times. ui_ms and paint_ms come from earlier in the frame; compose
  // and present come from here.
  l.total_ms = l.ui_ms + l.paint_ms + l.compose_ms + l.present_ms;
  // Freezing stops only the history. `last`, the tray lines and the CSV still update.
  if (!d.freeze_history) {
    d.history[d.history_head] = l.total_ms;
    d.history_head = (d.history_head + 1) % debug_history_size;
    d.history_count = std::min<int64_t>(d.history_count + 1, debug_history_size);
  }
  if (d.log_frames && d.log_fd >= 0) write_all(d.log_fd, debug_log_row(l));  // a failed row is let go
}

}  // namespace ui
