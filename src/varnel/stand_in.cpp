/*
 * Builds the main window each frame: the appearance, a backdrop-painted window panel, and an
 * optional title strip. Under these it adds either the welcome page or a single summary line
 * counting projects and tasks. The skills dialog is built on both paths. It always returns
 * nullptr.
 */
#include "varnel/stand_in.h"

#include <string>

#include "ui/box.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/window_buttons.h"
#include "varnel/app.h"
#include "varnel/skills_dialog.h"
#include "varnel/theme_apply.h"
#include "varnel/welcome.h"

namespace varnel {

using namespace palette;

namespace {

void backdrop_paint(ui::Element* e, const ui::Painter& painter) {
  ui::paint_fill(painter, e->bounds, backdrop_bottom(), 0);
}

}  // namespace

ui::Element* build_ui(ui::Context* ctx, App_State& state, int64_t strip) {
  // Empty palette names are filled with "light" and "dark" before appearance_apply reads them; the
  // defaults are written back into the state.
  if (state.appearance.light_palette.empty()) state.appearance.light_palette = "light";
  if (state.appearance.dark_palette.empty()) state.appearance.dark_palette = "dark";
  appearance_apply(ctx, state);

  ui::Panel* window = ui::panel_make(ctx->root, "window", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
  window->element.flags.set(ui::Element_Flag::H_Fill);
  window->element.flags.set(ui::Element_Flag::V_Fill);
  window->element.control.paint = backdrop_paint;
  // The strip height is the drag box's height; a strip of 0 or less gives no title strip and no
  // window buttons.
  if (strip > 0) {
    ui::Panel* bar = ui::panel_make(&window->element, "title-strip", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
    bar->element.flags.set(ui::Element_Flag::H_Fill);
    ui::box_make(&bar->element, "drag", {0, strip}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
    ui::window_buttons_make(&bar->element, "window-buttons", strip);
  }
  if (welcome_due(state)) {
    build_welcome(ctx, state, &window->element);
    // Built on the welcome path as well, before the early return, so the dialog does not vanish
    // while the welcome page shows.
    build_skills_dialog(ctx, state);
    return nullptr;
  }
  size_t tasks = 0;
  for (const Project& project : state.snapshot.projects) tasks += project.tasks.size();
  // This counts only each project's tasks list, not its archived list; for example, "3 projects,
  // 12 tasks".
  std::string line = std::to_string(state.snapshot.projects.size()) + " projects, " + std::to_string(tasks) + " tasks";
  ui::Panel* body = ui::panel_make(&window->element, "content", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
  body->element.flags.set(ui::Element_Flag::H_Fill);
  body->element.flags.set(ui::Element_Flag::V_Fill);
  ui::label_make(&body->element, "summary", ui::context_frame_text(ctx, {line}), ui::Text_Style::Body, false, false);
  build_skills_dialog(ctx, state);
  return nullptr;
}

}  // namespace varnel
