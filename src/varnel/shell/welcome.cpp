/*
 * Builds the screen shown while no project has tasks or statuses, and the card a project without
 * tasks shows. `build_welcome` makes a `Welcome` element whose layout, `welcome_pane_layout`,
 * places a pane holding a vertical scroll view and a content panel; the layout can only do so once
 * the build has stored that pane and panel on the element. Controls are read as they are built: an
 * activation taken this frame opens the skills dialog, flags a folder choice for the app to act
 * on, or copies a command and reports the result in the status line. Joined texts go through
 * `frame_format`, so they are frame text rather than temporaries.
 */
#include "varnel/shell/welcome.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/context.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/roots.h"
#include "varnel/app/skills.h"
#include "varnel/views/common/folder_path.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {

using namespace palette;

namespace {

// Runs after the scroll view's own painting and treats the element as that scroll view, drawing
// the pane's backdrop over it.
void welcome_scroll_post(ui::Element* e, const ui::Painter& painter) {
  scroll_backdrop_paint(reinterpret_cast<ui::Scroll_View*>(e), painter, Scroll_Backdrop::Pane);
}

// The corner radius is half the box's shorter side, capped at 12: a 300×80 box gets 12, a box 20
// high gets 10. The fill is skipped when the control colour is fully transparent.
void sample_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Rect b = box->element.bounds;
  if (ui::rect_empty(b)) return;
  if (alpha_of(control()) != 0) ui::paint_fill(painter, b, control(), std::min<int64_t>(std::min(b.r - b.l, b.b - b.t) / 2, 12));
  int64_t pad = ctx->theme.padding[ui::Spacing_Size::LG];
  ui::Painter clipped = painter;
  // Text is clipped to the bounds inset by half the padding but is drawn at the full padding, so a
  // line wider than the box is cut off inside the rounded fill rather than overflowing it.
  clipped.clip = ui::rect_intersect(painter.clip, ui::rect_inset(b, pad / 2));
  if (ui::rect_empty(clipped.clip)) return;
  ui::paint_clip(clipped, clipped.clip);
  // Measured exactly as `sample_make` measures it, so the rows fill the height the box was given.
  int64_t line = ui::text_measure(ctx, ui::Text_Style::Code, "Ag", false).h;
  int64_t i = 0;
  for (std::string_view text : sample_task_lines) {
    // An empty line draws nothing but still advances `i`, leaving a blank row; a "---" line is
    // drawn in the softer ink.
    if (!text.empty())
      ui::paint_text_at(clipped, ui::Text_Style::Code, text, b.l + pad, b.t + pad + i * line,
                        text == "---" ? ink_soft() : ink(), false);
    ++i;
  }
  // Puts back the caller's clip, which later painting relies on.
  ui::paint_clip(painter, painter.clip);
}

void sample_inspect(ui::Element*, ui::Inspect_Properties* props) {
  props->role = "text";
  props->name = "Sample task";
}

// `user` is read as a pointer to a `std::string_view` naming the command, so the box must have
// been made with such a record, as `copy_chip` does.
void chip_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* box = reinterpret_cast<ui::Box*>(e);
  props->role = "button";
  props->name = *static_cast<std::string_view*>(box->user);
  props->activatable = true;
}

std::string_view frame_format(ui::Context* ctx, std::initializer_list<std::string_view> parts) {
  return ui::context_frame_text(ctx, parts);
}

}  // namespace

// True when every project has neither tasks nor statuses, and also when there are no projects at
// all. A project with statuses but no tasks already counts as set up.
bool welcome_due(const App_State& state) {
  for (const Project& project : state.snapshot.projects)
    if (!project.tasks.empty() || !project.statuses.empty()) return false;
  return true;
}

// Falls back to "docs/tasks" when no folder is set and appends a slash, giving "docs/tasks/"; the
// result is frame text, valid for this frame only.
std::string_view tasks_folder_label(ui::Context* ctx, const App_State& state) {
  return frame_format(ctx, {state.tasks_folder.empty() ? std::string_view("docs/tasks") : state.tasks_folder, "/"});
}

// Returns early until the build has set `pane`. For bounds of 1000×700: avail_w 968, w 600, x = l
// + 16 + 184; a content height of 400 gives avail_h 676 and y = t + 6 + 276·2/5 = t + 116. Content
// taller than the room is cut to it and scrolls.
void welcome_pane_layout(ui::Element* e) {
  Welcome* welcome = reinterpret_cast<Welcome*>(e);
  if (!welcome->pane) return;
  ui::Rect b = e->bounds;
  int64_t avail_w = b.r - b.l - 32;
  int64_t avail_h = b.b - b.t - 24;
  int64_t w = std::min<int64_t>(avail_w, 600);
  int64_t h = 0;
  if (ui::Element* content = welcome->content)
    h = content->control.get_height_for_width ? content->control.get_height_for_width(content, std::max<int64_t>(w - 16, 0))
                                              : ui::child_height(content);
  h = std::min(h, avail_h);
  int64_t x = b.l + 16 + (avail_w - w) / 2;
  int64_t y = b.t + 6 + (avail_h - h) * 2 / 5;
  ui::element_arrange(welcome->pane, {x, x + w, y, y + h});
}

// The box is the widest sample line plus padding on both sides, and one line height per entry plus
// padding above and below, empty entries included.
ui::Box* sample_make(ui::Element* parent, std::string_view key) {
  ui::Context* ctx = parent->ctx;
  int64_t line = ui::text_measure(ctx, ui::Text_Style::Code, "Ag", false).h;
  int64_t widest = 0;
  for (std::string_view text : sample_task_lines)
    widest = std::max(widest, ui::text_measure(ctx, ui::Text_Style::Code, text, false).w);
  int64_t pad = ctx->theme.padding[ui::Spacing_Size::LG];
  int64_t lines = int64_t(std::size(sample_task_lines));
  ui::Box* box = ui::box_make(parent, key, {widest + 2 * pad, lines * line + 2 * pad}, {ui::Element_Flag::H_Fill},
                              sample_paint, const_cast<std::string_view*>(sample_task_lines));
  box->element.control.inspect = sample_inspect;
  return box;
}

// The width leaves room for the command, the padding, a gap and the "Copy" caption; the height is
// fixed at 32.
void copy_chip(ui::Element* parent, App_State& state, std::string_view command) {
  ui::Context* ctx = parent->ctx;
  int64_t pad = ctx->theme.padding[ui::Spacing_Size::LG];
  int64_t w = ui::text_measure(ctx, ui::Text_Style::Code, command, false).w + 2 * pad +
              ctx->theme.gap[ui::Spacing_Size::LG] + ui::text_measure(ctx, ui::Text_Style::Caption, "Copy", false).w;
  ui::Box* box = ui::box_make(parent, "command", {w, 32}, {ui::Element_Flag::Tab_Stop}, command_chip_paint,
                              frame_text_record(ctx, command, "command"));
  box->element.input = ui::activate_input;
  box->element.control.get_cursor = ui::receiver_cursor_hand;
  box->element.control.inspect = chip_inspect;
  // Nothing is copied or reported when the context has no clipboard callback; otherwise the status
  // line says whether the copy succeeded.
  if (ui::event_take(ctx, box->element.id, ui::Frame_Event_Kind::Activated) && ctx->clipboard_set) {
    std::string text(command);
    if (ctx->clipboard_set(ctx->clipboard_user_data, text)) set_status(state, "Copied " + text);
    else set_status(state, "Could not copy to the clipboard");
  }
}

// The project's statuses choose the message: with statuses it is set up and only lacks tasks, so
// it suggests /varnel-add; without them it names the folder Varnel reads and suggests
// /varnel-init.
void project_empty_hint(ui::Element* parent, App_State& state, const Project& project) {
  ui::Context* ctx = parent->ctx;
  ui::Panel* hint = ui::panel_make(parent, "empty-hint", false, ui::Spacing_Size::SM, ui::Spacing_Size::LG);
  hint->element.flags.set(ui::Element_Flag::H_Fill);
  hint->element.control.paint = [](ui::Element* e, const ui::Painter& painter) {
    // The card fill is drawn with a shadow, at radius 18 and colour `card()`.
    shadowed_fill_paint(painter, e->bounds, 18, card(), 12);
  };
  bool statuses = !project.statuses.empty();
  std::string_view title = statuses ? "No tasks yet" : "No task folder yet";
  std::string_view text =
      statuses ? std::string_view("Ask an agent to add one, describing the work:")
               : frame_format(ctx, {"Varnel reads ", tasks_folder_label(ctx, state), " in ", project.name,
                                    ". To set it up, run this in an agent session there:"});
  ui::label_make(&hint->element, "title", title, ui::Text_Style::Body, true, false);
  ui::wrapped_label_make(&hint->element, "text", text, ui::Text_Style::Body, false, true)
      ->element.flags.set(ui::Element_Flag::H_Fill);
  copy_chip(&hint->element, state, statuses ? "/varnel-add" : "/varnel-init");
}

void build_welcome(ui::Context* ctx, App_State& state, ui::Element* parent) {
  Welcome* welcome = ui::element_make_in_scope<Welcome>(ctx, parent, "welcome",
                                                        {ui::Element_Flag::H_Fill, ui::Element_Flag::V_Fill}, "Welcome");
  welcome->element.inspect_name = "Welcome";
  welcome->element.control.layout = welcome_pane_layout;
  Pane* pane = pane_make(&welcome->element, "welcome-pane", {8, 8, 0, 0}, false, false);
  ui::Scroll_View* scroll = ui::scroll_view_make(&pane->element, "welcome-scroll", {ui::Scroll_Axis::Vertical},
                                                 ui::Scroll_Bar_Policy::Overlay, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  scroll->element.flags.set(ui::Element_Flag::V_Fill);
  scroll->hide_focus_ring = true;
  scroll->copy_scroll = true;
  scroll->copy_inset = 28;
  scroll->element.control.paint_post = welcome_scroll_post;
  ui::Panel* content = ui::panel_make(&scroll->element, "content", false, ui::Spacing_Size::MD, ui::Spacing_Size::XL);
  content->element.flags.set(ui::Element_Flag::H_Fill);
  // `welcome_pane_layout` reads these two pointers; without them it places nothing.
  welcome->pane = &pane->element;
  welcome->content = &content->element;
  ui::Element* c = &content->element;

  // Computed once and reused by the intro, the sample file name and the folder step, so all three
  // name the same folder.
  std::string_view folder = tasks_folder_label(ctx, state);
  auto wrapped = [&](std::string_view key, std::string_view text, bool low) {
    ui::wrapped_label_make(c, key, text, ui::Text_Style::Body, false, low)->element.flags.set(ui::Element_Flag::H_Fill);
  };
  ui::label_make(c, "title", "Welcome to Varnel", ui::Text_Style::Title, true, false);
  wrapped("intro",
          frame_format(ctx, {"Varnel shows the task files your coding agents write. Each task is one Markdown file in "
                             "a project's ",
                             folder, " folder: a small JSON header, then the body."}),
          false);
  // The sample file name is the folder label followed by the name, since the label already ends in
  // a slash.
  ui::label_make(c, "sample-name", frame_format(ctx, {folder, "0001-add-a-dark-theme.md"}), ui::Text_Style::Caption,
                 false, true);
  sample_make(c, "sample");
  ui::box_make(c, "space", {0, 4}, {}, nullptr, nullptr);
  ui::label_make(c, "skills-title", "1. Get the skills", ui::Text_Style::Body, true, false);
  // A build without a skills site still reads as a sentence.
  std::string host = skills_site_host();
  if (host.empty()) host = "the skills site";
  wrapped("skills",
          frame_format(ctx, {"Agents write these files through the varnel-* agent skills. Varnel can fetch them from ",
                             host,
                             " into your agent's skills folder; restart or reload the agent afterwards, then run "
                             "/varnel-init once in each project."}),
          true);
  ui::Panel* skills_row = ui::panel_make(c, "skills-row", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
  skills_row->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Button* get = ui::button_make(&skills_row->element, "get-skills", "Get the skills…", ui::Button_Variant::Primary);
  // The skills dialog opens in the frame the button's activation is taken.
  if (ui::event_take(ctx, get->element.id, ui::Frame_Event_Kind::Activated)) skills_open(state);
  ui::box_make(c, "space-2", {0, 4}, {}, nullptr, nullptr);
  ui::label_make(c, "folder-title", "2. Add your folders", ui::Text_Style::Body, true, false);
  wrapped("folder",
          frame_format(ctx, {"Add the folder that holds your projects, such as ~/projects, or one project. Add more at "
                             "any time, or drop folders on the window. Each project with a ",
                             folder, " folder shows up."}),
          true);
  ui::Panel* choose = ui::panel_make(c, "choose", true, ui::Spacing_Size::MD, ui::Spacing_Size::None);
  choose->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Button* add = ui::button_make(&choose->element, "add-folder", "Add folder…", ui::Button_Variant::Primary);
  // Clears the status and asks the app for a folder to add beside the roots it has; the choice
  // itself happens outside this build.
  if (ui::event_take(ctx, add->element.id, ui::Frame_Event_Kind::Activated)) {
    set_status(state, "");
    state.folder_choice_pending = true;
    state.folder_choice_replace = false;
  }
  size_t roots = state.discovery_roots.size();
  // Replacing is offered only once at least one folder has been added.
  if (roots > 0) {
    ui::Button* replace = ui::button_make(&choose->element, "replace-folder", "Replace…", ui::Button_Variant::Default);
    if (ui::event_take(ctx, replace->element.id, ui::Frame_Event_Kind::Activated)) {
      set_status(state, "");
      state.folder_choice_pending = true;
      state.folder_choice_replace = true;
    }
  }
  // With no roots no summary is shown; one root names its folder, two or more give a count.
  if (state.snapshot.error.empty()) {
    ui::Element* found = nullptr;
    if (roots == 1) {
      std::string shown = "No tasks in " + folder_display(state.discovery_roots[0].path);
      found = folder_path_make(&choose->element, "found", frame_format(ctx, {shown}));
    } else if (roots >= 2) {
      found = folder_path_make(&choose->element, "found",
                               frame_format(ctx, {"No tasks in ", std::to_string(roots), " folders"}));
    }
    // Beside the buttons, centred on them, shortened to the room left.
    if (found) {
      found->flags.set(ui::Element_Flag::H_Fill);
      found->flags.set(ui::Element_Flag::V_Fill);
    }
  } else {
    ui::wrapped_label_make(c, "error", state.snapshot.error, ui::Text_Style::Caption, false, true)
        ->element.flags.set(ui::Element_Flag::H_Fill);
  }
  // Explains that no folder picker is available, after the folder controls that rely on one.
  if (state.folder_picker_missing) {
    ui::wrapped_label_make(c, "no-picker", no_folder_picker_text, ui::Text_Style::Caption, false, true)
        ->element.flags.set(ui::Element_Flag::H_Fill);
  }
}

}  // namespace varnel
