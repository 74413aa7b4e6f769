/*
 * Shows a folder path on one caption line that shortens itself when painted. folder_path_make
 * sizes a box to the whole path and stores a frame copy of the path as the box's user record. The
 * paint receiver reads that record back, fits it to the box's current width and draws it
 * vertically centred in soft ink.
 */
#include "varnel/views/common/folder_path.h"

#include <vector>

#include "text/utf8.h"
#include "ui/box.h"
#include "ui/context.h"
#include "ui/widget.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

namespace {

void folder_path_paint(ui::Element* e, const ui::Painter& painter) {
  ui::Context* ctx = e->ctx;
  auto* box = reinterpret_cast<ui::Box*>(e);
  std::string_view path = *static_cast<std::string_view*>(box->user);
  std::string_view shown = folder_path_fit(ctx, path, e->bounds.r - e->bounds.l);
  ui::Size size = ui::text_measure(ctx, ui::Text_Style::Caption, shown, false);
  int64_t top = e->bounds.t + (e->bounds.b - e->bounds.t - size.h) / 2;
  ui::paint_text_at(painter, ui::Text_Style::Caption, shown, e->bounds.l, top, palette::ink_soft(), false);
}

}  // namespace

std::string_view folder_path_fit(ui::Context* ctx, std::string_view path, int64_t width) {
  auto fits = [&](std::string_view text) {
    return ui::text_measure(ctx, ui::Text_Style::Caption, text, false).w <= width;
  };
  if (fits(path)) return path;
  // Drop one code point more from the middle each time, the start keeping
  // the larger half; a byte outside any valid sequence counts as one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < path.size();) {
    starts.push_back(i);
    text::utf8_next(path, i);
  }
  const size_t n = starts.size();
  // This end sentinel lets starts[m + k] name the path's end once the kept tail is empty.
  starts.push_back(path.size());
  for (size_t k = 1; k < n; ++k) {
    // With n = 5 code points, k = 1 gives m = 2 and keeps points 0–1, "…", 3–4; k = 2 keeps 0–1
    // and 4; k = 4 keeps only point 0.
    const size_t m = (n - k + 1) / 2;
    std::string_view text =
        ui::context_frame_text(ctx, {path.substr(0, starts[m]), "…", path.substr(starts[m + k])});
    if (fits(text)) return text;
  }
  // Reached when even the shortest candidate is too wide, and at once for a path of a single code
  // point.
  return "…";
}

ui::Element* folder_path_make(ui::Element* parent, std::string_view key, std::string_view path) {
  ui::Context* ctx = parent->ctx;
  ui::Size size = ui::text_measure(ctx, ui::Text_Style::Caption, path, false);
  ui::Box* box = ui::box_make(parent, key, {size.w, size.h}, {}, nullptr, frame_text_record(ctx, path, key));
  box->element.control.paint = folder_path_paint;
  box->inspect_props.role = "text";
  box->inspect_props.name = ui::context_frame_text(ctx, {path});
  return &box->element;
}

}  // namespace varnel
