/*
 * Opens, builds and closes the skills dialog over the Skills_State in app.skills, which holds the
 * phase, destination choice, fetch job and result. skills_open closes the overlays sharing the
 * window and starts the check. On each pass build_skills_dialog shows the status, destination
 * drop-down, replace option and buttons. Get either restarts the check after a failure or starts
 * the pack. Choosing a folder happens elsewhere: folder_pending requests it, skills_picker_start
 * gives the starting path and skills_folder_answer takes the answer. skills_frame_poll advances
 * the background work.
 */
#include "varnel/views/palettes/skills_dialog.h"

#include <cstdio>
#include <new>

#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/select.h"
#include "varnel/app/settings.h"
#include "varnel/store/fs.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/picker.h"

namespace varnel {

namespace {

// The dialog keeps its width whatever its longest line is, so wrapped texts
// wrap instead of widening it.
int64_t fixed_width(ui::Element*) { return skills_dialog_width; }

// A padding-free filling panel; among the buttons it pushes them to the right.
ui::Element* spacer_make(ui::Element* parent, std::string_view key) {
  ui::Panel* space = ui::panel_make(parent, key, true, ui::Spacing_Size::None, ui::Spacing_Size::None);
  space->element.flags.set(ui::Element_Flag::H_Fill);
  return &space->element;
}

std::string site_host_text() {
  std::string host = skills_site_host();
  // An empty host falls back to generic wording in both the status and the intro.
  return host.empty() ? "the skills site" : host;
}

}  // namespace

void skills_open(App_State& app) {
  // The overlays that share the window with this one; the task search is
  // not among them.
  project_picker_close(app);
  app.settings_open = false;
  app.shortcut_sheet_open = false;
  app.about.open = false;
  app.whats_new.open = false;
  board_close(app);
  cancel_prompt_close(app);
  archive_prompt_close(app);
  skills_begin_check(app.skills);
  app.rebuild = true;
}

void skills_close(App_State& app) {
  Skills_State& s = app.skills;
  // When nothing is open, fetching or in a phase, closing returns early. The other overlays call
  // this on every opening, so it then saves no preferences and forces no rebuild.
  if (!s.open && !s.fetch && s.phase == Skills_Phase::Closed) return;
  s.open = false;
  skills_fetch_job_free(s);
  s.phase = Skills_Phase::Closed;
  preferences_save(app);
  app.rebuild = true;
}

std::string skills_dest_option(int choice, std::string_view custom) {
  // The custom choice reads "Other folder…" until a folder is set. Indices above it give an empty
  // label, and the rest index skills_destinations, joining the folder onto the home folder when
  // that is known.
  if (choice == skills_custom_choice) {
    if (custom.empty()) return "Other folder…";
    return "Other — " + skills_path_text(custom);
  }
  if (choice < 0 || choice > skills_custom_choice) return {};
  const Skills_Destination& d = skills_destinations[size_t(choice)];
  std::string home = home_folder();
  std::string folder = home.empty() ? std::string(d.folder) : skills_path_text(skills_join(home, d.folder));
  return std::string(d.label) + " — " + folder;
}

void skills_dest_picked(App_State& app, int option) {
  Skills_State& s = app.skills;
  if (option < 0 || option > skills_custom_choice) return;
  // Picking custom without a folder keeps the current choice and remembers it, then requests the
  // folder picker. Any other valid pick, or custom with a folder, becomes the choice.
  if (option == skills_custom_choice && s.custom.empty()) {
    s.folder_return_choice = s.choice;
    s.folder_pending = true;
  } else {
    s.choice = option;
  }
  app.rebuild = true;
}

std::string_view skills_main_label(const Skills_State& state) {
  if (state.phase == Skills_Phase::Fetching) return "Fetching…";
  if (state.phase == Skills_Phase::Failed) return "Check again";
  return state.result.message.empty() ? "Get skills" : "Get again";
}

bool skills_main_enabled(const Skills_State& state) {
  // After a failure the button always works as a retry. When ready, it needs a destination path;
  // every other phase disables it.
  if (state.phase == Skills_Phase::Failed) return true;
  return state.phase == Skills_Phase::Ready && !skills_dest_path(state).empty();
}

std::string skills_status_text(const Skills_State& state) {
  switch (state.phase) {
    case Skills_Phase::Checking:
      return "Checking " + site_host_text() + "…";
    case Skills_Phase::Ready: {
      // A commit of six characters or fewer gives no status. Otherwise the first seven are shown,
      // followed by the date and, for example, "12 skills".
      if (state.index.commit.size() <= 6) return {};
      char count[32];
      std::snprintf(count, sizeof count, "%zu skills", state.index.skills.size());
      return "varnel-skills " + state.index.commit.substr(0, 7) + " · " + state.index.date + " · " + count;
    }
    case Skills_Phase::Fetching:
      return skills_progress_text(skills_fetch_progress(state));
    default:
      return {};
  }
}

void build_skills_dialog(ui::Context* ctx, App_State& app) {
  Skills_State& s = app.skills;
  ui::Dialog* dialog = nullptr;
  // A dismissal closes the dialog and builds nothing more this pass.
  if (ui::dialog_make(ctx, "skills-dialog", s.open, ui::Dialog_Style::Centered, {skills_dialog_width, 0}, &dialog)) {
    skills_close(app);
    return;
  }
  if (!dialog) return;
  auto text = [&](std::initializer_list<std::string_view> parts) { return ui::context_frame_text(ctx, parts); };
  using ui::Spacing_Size;
  using ui::Text_Style;

  ui::Panel* panel = ui::panel_make(&dialog->overlay.element, "panel", false, Spacing_Size::XL, Spacing_Size::MD);
  panel->element.control.get_width = fixed_width;
  ui::Element* p = &panel->element;

  ui::label_make(p, "title", "Get the Varnel skills", Text_Style::Body, true, false);
  const std::string host = site_host_text();
  ui::wrapped_label_make(p, "intro",
                         text({"Varnel fetches the varnel-* skills from ", host, "\ninto your agent's skills folder."}),
                         Text_Style::Body, false, true);
  const std::string status = skills_status_text(s);
  if (!status.empty()) ui::label_make(p, "status", text({status}), Text_Style::Body, false, false);
  if (!s.error.empty()) ui::wrapped_label_make(p, "error", text({s.error}), Text_Style::Caption, false, true);

  ui::label_make(p, "dest-label", "Skills folder", Text_Style::Body, true, false);
  ui::Panel* dest = ui::panel_make(p, "dest", true, Spacing_Size::SM, Spacing_Size::None);
  dest->element.flags.set(ui::Element_Flag::H_Fill);
  // The drop-down of the seven destinations. It is bound to a copy of the
  // choice, so picking "Other folder…" without a folder can leave the choice
  // as it was while the picker asks for one.
  constexpr size_t option_count = skills_custom_choice + 1;
  // The option views are constructed with placement new in arena memory, and each points at frame
  // text.
  auto* options = static_cast<std::string_view*>(
      ui::element_arena_alloc(ctx, sizeof(std::string_view) * option_count, alignof(std::string_view), "dest-choice"));
  for (size_t i = 0; i < option_count; i++)
    new (&options[i]) std::string_view(text({skills_dest_option(int(i), s.custom)}));
  // The select writes into dest_shown, which is reset from choice on every pass; choice itself
  // changes only through skills_dest_picked.
  s.dest_shown = s.choice;
  ui::Select* choice = ui::select_make(&dest->element, "dest-choice", {options, option_count}, &s.dest_shown);
  choice->element.flags.set(ui::Element_Flag::H_Fill);
  if (ui::Frame_Event* picked = ui::event_take_event(ctx, choice->element.id, ui::Frame_Event_Kind::Value_Changed))
    skills_dest_picked(app, int(picked->number));
  ui::Button* choose = ui::button_make(&dest->element, "choose", "Choose…", ui::Button_Variant::Default);
  if (ui::event_take(ctx, choose->element.id, ui::Frame_Event_Kind::Activated)) {
    // Choose… always asks for a folder, even with a preset chosen, and remembers the current
    // choice.
    s.folder_return_choice = s.choice;
    s.folder_pending = true;
    app.rebuild = true;
  }

  ui::checkbox_make(p, "replace", "Replace existing varnel-* folders", &s.replace_existing);
  ui::wrapped_label_make(p, "replace-note", "Off, differing folders are kept.\nOn, their copies move into Varnel's data first.",
                         Text_Style::Caption, false, true);
  if (!s.result.message.empty())
    ui::wrapped_label_make(p, "result", text({s.result.message}), Text_Style::Body, false, false);

  ui::Panel* manual = ui::panel_make(p, "manual", true, Spacing_Size::SM, Spacing_Size::None);
  if (ui::link_make(&manual->element, "site", "Download the zip from the website")) {
    std::string url = skills_manual_url();
    // The URL is opened only when it is non-empty and an opener is set.
    if (!url.empty() && app.open_url) app.open_url(url);
  }

  ui::Panel* buttons = ui::panel_make(p, "buttons", true, Spacing_Size::SM, Spacing_Size::None);
  buttons->element.flags.set(ui::Element_Flag::H_Fill);
  spacer_make(&buttons->element, "space");
  ui::Button* close = ui::button_make(&buttons->element, "close", "Close", ui::Button_Variant::Default);
  ui::Button* get = ui::button_make(&buttons->element, "get", text({skills_main_label(s)}), ui::Button_Variant::Primary);
  const bool enabled = skills_main_enabled(s);
  if (!enabled) get->element.flags.set(ui::Element_Flag::Disabled);

  // Close is handled first and returns, so Get is not acted on in the same pass.
  if (ui::event_take(ctx, close->element.id, ui::Frame_Event_Kind::Activated)) {
    skills_close(app);
    return;
  }
  // enabled is checked again, so an activation of the disabled button is ignored.
  if (ui::event_take(ctx, get->element.id, ui::Frame_Event_Kind::Activated) && enabled) {
    if (s.phase == Skills_Phase::Failed) {
      // Reopening after a failure closes the other overlays again and restarts the check.
      skills_open(app);
    } else if (skills_begin_pack(s)) {
      app.rebuild = true;
    }
  }
}

std::string skills_picker_start(const App_State& app) { return skills_dest_path(app.skills); }

void skills_folder_answer(App_State& app, const std::optional<std::string>& path) {
  app.skills.folder_pending = false;
  // Preferences are saved only when skills_folder_chosen returns true; folder_pending is cleared
  // whatever the answer.
  if (skills_folder_chosen(app.skills, path)) preferences_save(app);
  app.rebuild = true;
}

bool skills_frame_poll(App_State& app) {
  Skills_Poll poll = skills_poll(app.skills, app.preferences_path);
  // Settings changed by the background work are saved, and a rebuild is requested only when the
  // poll took something.
  if (poll.settings_changed) preferences_save(app);
  if (poll.took) app.rebuild = true;
  return poll.took;
}

}  // namespace varnel
