/*
 * Builds the whole window on each rebuild. It installs state hooks and applies the light or dark
 * palette, then makes the shell panel and its title strip. While the welcome is due, the window
 * holds only the welcome, the project picker and the dialogs. Otherwise it builds the bar under
 * the strip, the moving scene with its slide-and-fade transition, the current view and every
 * overlay, and returns the List view's preview element, or nullptr for any other view.
 */
#include "varnel/shell/main_window.h"

#include "ui/label.h"
#include "ui/motion.h"
#include "ui/panel.h"
#include "varnel/app/app.h"
#include "varnel/shell/commands.h"
#include "varnel/shell/filter_row.h"
#include "varnel/shell/settings_page.h"
#include "varnel/shell/shortcut_sheet.h"
#include "varnel/shell/title_strip.h"
#include "varnel/shell/welcome.h"
#include "varnel/shell/whats_new.h"
#include "varnel/store/dates.h"
#include "varnel/views/about/about.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/board_view.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/home/home_view.h"
#include "varnel/views/list/list_view.h"
#include "varnel/views/list/preview.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_view.h"
#include "varnel/views/palettes/skills_dialog.h"
#include "varnel/views/plan/plan_view.h"
#include "varnel/views/timeline/timeline_view.h"

namespace varnel {

using namespace palette;

namespace {

// Durations, in seconds, of the scene transition and of the filter row's opening animation.
constexpr float scene_seconds = 0.1f;
constexpr float filter_row_seconds = 0.16f;

// The overlays a window without content still offers, in their order.
void dialogs_build(ui::Context* ctx, App_State& state) {
  build_skills_dialog(ctx, state);
  build_settings(ctx, state);
  build_about(ctx, state);
  build_whats_new(ctx, state);
  build_shortcut_sheet(ctx, state);
}

void overlays_build(ui::Context* ctx, App_State& state, ui::Element* scene) {
  moves_build_ghosts(state, scene);
  item_menu_make(ctx, state);
  build_project_picker(ctx, state);
  build_task_search(ctx, state);
  build_board_card(ctx, state);
  cancel_prompt_make(ctx, state);
  build_archive_dialog(ctx, state);
  dialogs_build(ctx, state);
}

// Under the strip: the filter row in the project views, the toolbar in
// Home and Timeline.
ui::Element* bar_build(ui::Element* shell, App_State& state) {
  // Returns the toolbar only in Home and Timeline. Elsewhere the filter row animates between 0 and
  // 1 over 0.16 s and is built while t > 0, so on closing it shrinks out before it disappears;
  // without a selected project it is not built at all.
  ui::Context* ctx = shell->ctx;
  if (state.view_mode == View_Mode::Home || state.view_mode == View_Mode::Timeline)
    return home_toolbar_make(shell, state);
  const float t = ui::motion_value(ctx, ui::element_id_for(shell, "filter-row"), state.filter_row.open ? 1.0f : 0.0f,
                                   filter_row_seconds, ui::Motion_Curve::Ease_In_Out);
  if (t > 0 && selected_project_get(state)) filter_row_make(shell, state, t);
  return nullptr;
}

void scene_transition(ui::Context* ctx, App_State& state, ui::Element* scene) {
  const int64_t track = scene_track_id();
  // A pending switch restarts the track from 0, or from 1 when motion is off, so the transition
  // then ends at once. Pending card moves are disarmed at the same time.
  if (state.scene_pending) {
    state.scene_pending = false;
    ui::motion_start(ctx, track, ui::motion_off(ctx) ? 1.0f : 0.0f, 1.0f, scene_seconds, ui::Motion_Curve::Ease_Out);
    state.scene_slide = scene_slide_between(state.scene_from, state.view_mode);
    state.moves.armed = false;
  }
  const float t = ui::motion_value(ctx, track, 1.0f, scene_seconds, ui::Motion_Curve::Ease_Out);
  if (t < 1) {
    // Opacity runs from 0.45 to 1. At t = 0.5, for example, it is 0.725 and the offset is
    // round(0.5 × scene_slide).
    scene->opacity = 0.45f + 0.55f * t;
    // In whole pixels: a view sliding a fraction of a pixel off would have
    // its text rasterised anew in every frame of the slide, its first
    // included, where the idle passes made it ready at the slide's start.
    scene->paint_offset[0] = std::round((1 - t) * float(state.scene_slide));
  }
}

void empty_label(ui::Element* scene, std::string_view key, const App_State& state, std::string_view fallback) {
  // A snapshot error replaces the fallback text, so a failed load is shown where an empty view
  // would be.
  const std::string_view text =
      state.snapshot.error.empty() ? fallback : ui::context_frame_text(scene->ctx, {state.snapshot.error});
  ui::label_make(scene, key, text, ui::Text_Style::Body, false, true);
}

// Only the List view returns an element, which build_ui passes back as the preview. The Timeline
// receives the toolbar that bar_build made.
ui::Element* view_build(ui::Element* scene, ui::Element* toolbar, App_State& state) {
  switch (state.view_mode) {
    case View_Mode::List: return list_view_make(scene, state);
    case View_Mode::Board:
      if (selected_project_get(state))
        build_board(scene, state);
      else
        empty_label(scene, "board-empty", state, "No project available.");
      return nullptr;
    case View_Mode::Home: build_home(scene, state); return nullptr;
    case View_Mode::Timeline:
      if (!state.snapshot.projects.empty())
        build_timeline(scene, toolbar, state);
      else
        empty_label(scene, "timeline-empty", state, "No projects found.");
      return nullptr;
    case View_Mode::Plan: build_plan(scene, state); return nullptr;
  }
  return nullptr;
}

}  // namespace

int64_t scene_track_id() {
  // Always yields the same id, so the scene's motion track carries over from frame to frame.
  return int64_t(ui::id_mix(ui::element_key_hash("varnel-scene") + 0x9E3779B97F4A7C15ull));
}

ui::Element* build_ui(ui::Context* ctx, App_State& state, int64_t title_height) {
  // Installed on every build, so the state's hooks always point at these functions.
  state.focus_tasks = focus_tasks;
  state.project_empty_hint = project_empty_hint;
  // Empty palette names fall back to "light" and "dark" before the appearance is applied.
  if (state.appearance.light_palette.empty()) state.appearance.light_palette = "light";
  if (state.appearance.dark_palette.empty()) state.appearance.dark_palette = "dark";
  appearance_apply(ctx, state);
  if (state.menu_bar.drawn) build_menu_bar(ctx, state);

  ui::Panel* shell_panel = ui::panel_make(ctx->root, "shell", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
  ui::Element* shell = &shell_panel->element;
  shell->flags.set(ui::Element_Flag::H_Fill);
  shell->flags.set(ui::Element_Flag::V_Fill);
  shell->control.paint = children_paint;
  shell->control.paint_post = focus_glide_reset;

  const bool content = !welcome_due(state);
  title_strip_make(shell, state, title_height, content);
  if (!content) {
    build_welcome(ctx, state, shell);
    build_project_picker(ctx, state);
    dialogs_build(ctx, state);
    return nullptr;
  }

  // The bar is built before the scene, and the transition runs before the view is built. The
  // overlays come last, after the view they cover.
  ui::Element* toolbar = bar_build(shell, state);
  ui::Element* scene = moves_build_begin(state, shell);
  scene_transition(ctx, state, scene);
  ui::Element* preview = view_build(scene, toolbar, state);
  overlays_build(ctx, state, scene);
  return preview;
}

}  // namespace varnel
