/*
 * Builds placeholder task cards for the move animation as UI boxes whose painting data sits in the
 * element arena under the box's key. Other code can later ask a painted row whether its task is
 * closed, or dim it while it is lifted. Both checks first match the element's struct name against
 * "Interim_Card", so only boxes made here are cast to this data.
 */
#include "varnel/moves_ghost.h"

#include <string>

#include "ui/box.h"
#include "ui/context.h"
#include "ui/paint.h"
#include "varnel/app.h"
#include "varnel/theme_apply.h"

namespace varnel {

namespace {

struct Interim_Card {
  std::string_view label;
  bool closed = false;
  bool dimmed = false;
};

constexpr ui::Text_Font card_font{renderer::Face::Sans, ui::Spacing_Size::SM};

void interim_card_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const auto* card = static_cast<const Interim_Card*>(box->user);
  const ui::Rect b = box->element.bounds;
  ui::Color fill = palette::card();
  // Keeps the low three bytes of the card colour and sets the top byte to 0x66.
  if (card->dimmed) fill = (fill & 0x00FFFFFFu) | 0x66000000u;
  ui::paint_fill(painter, b, fill, 12);
  ui::paint_outline(painter, b, 1, palette::edge(), 12);
  const int64_t pad = 12;
  // The label is cut to fit between the left and right padding.
  std::string_view text = ui::fit_text_end(ctx, card_font, card->label, b.r - b.l - 2 * pad);
  ui::paint_text(painter, ctx, card_font, text, b.l + pad, b.t + pad, palette::ink());
}

}  // namespace

ui::Element* interim_task_card_make(ui::Element* parent, std::string_view key, const Task& task, bool card) {
  ui::Context* ctx = parent->ctx;
  void* memory = ui::element_arena_alloc(ctx, sizeof(Interim_Card), alignof(Interim_Card), key);
  // Starts undimmed; `closed` is taken once from the task's status.
  auto* info = new (memory) Interim_Card{ui::context_frame_text(ctx, {task.label}), status_closed(task.fields.status)};
  // 64 units tall as a card, 36 as a list row.
  ui::Box* box = ui::box_make(parent, key, {0, card ? 64 : 36}, {ui::Element_Flag::H_Fill}, interim_card_paint, info);
  box->element.struct_name = "Interim_Card";
  return &box->element;
}

ui::Element* moves_ghost_make(ui::Element* parent, App_State& app, int64_t task, bool card, int64_t) {
  const Project* project = selected_project_get(app);
  const Task& t = project->tasks[size_t(task)];
  // The key is "task-" followed by the task's path, so `task` must index the selected project's
  // tasks.
  return interim_task_card_make(parent, ui::context_frame_text(parent->ctx, {"task-", t.path}), t, card);
}

bool moves_ghost_closed(const ui::Element* row) {
  if (row->struct_name != "Interim_Card") return false;
  return static_cast<const Interim_Card*>(reinterpret_cast<const ui::Box*>(row)->user)->closed;
}

void moves_lifted_dim(ui::Element* row, bool dimmed) {
  if (row->struct_name != "Interim_Card") return;
  static_cast<Interim_Card*>(reinterpret_cast<ui::Box*>(row)->user)->dimmed = dimmed;
}

}  // namespace varnel
