/*
 * Records the newest version the user has run, builds the what's-new dialog, and draws and handles
 * the title strip's update pill. whats_new_start runs once at start: it writes
 * state.last_seen_version, saves the preferences and may raise state.whats_new.open.
 * build_whats_new runs every frame, reads that flag, and lowers it again on dismissal or Close.
 * The update button is made only while state.update.latest_len is non-zero. It paints itself from
 * the App_State passed as its user pointer.
 */
#include "varnel/shell/whats_new.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "native/open_url.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "update/endpoints.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/app/version.h"
#include "varnel/views/common/paint_helpers.h"

namespace varnel {

// An empty span, so whats_new_start never opens the dialog and build_whats_new lists no
// highlights.
std::span<const std::string_view> release_highlights() { return {}; }

void whats_new_start(App_State& state, std::span<const std::string_view> highlights) {
  const std::string_view built_in = identity().version;
  const Version_Parse running = version_parse(built_in);
  // An unreadable built-in version stores and saves nothing, so the stored version stays as it
  // was.
  if (!running.ok) return;
  const Version_Parse seen = version_parse(state.last_seen_version);
  // A readable stored version that is the same or newer ends here without a save: running "1.4.0"
  // after "1.4.0" returns, while "1.5.0" after "1.4.0" goes on.
  if (seen.ok && !version_newer(running.version, seen.version)) return;
  // An upgrade from a version the user ran before is when the dialog has news.
  const bool upgrade = seen.ok;
  state.last_seen_version = std::string(built_in);
  // Saved before the dialog opens, so the next start finds this version already seen even if the
  // dialog is never dismissed.
  preferences_save(state);
  if (upgrade && !highlights.empty()) state.whats_new.open = true;
}

std::string_view release_anchor(ui::Context* ctx, std::string_view version) {
  std::string anchor(version);
  // For example, "1.12.3" becomes "1-12-3".
  std::replace(anchor.begin(), anchor.end(), '.', '-');
  // The local string dies on return, so the anchor is copied into the frame arena.
  return ui::context_frame_text(ctx, {anchor});
}

std::string_view varnel_changelog_url(ui::Context* ctx, std::string_view version) {
  const std::string page = update::endpoint_url(update::Endpoint::Site, update::changelog_page_path);
  // Without a site address the URL is empty, and build_whats_new then shows no changelog link.
  if (page.empty()) return {};
  return ui::context_frame_text(ctx, {page, "#", release_anchor(ctx, version)});
}

bool build_whats_new(ui::Context* ctx, App_State& state, std::span<const std::string_view> highlights) {
  ui::Dialog* dialog = nullptr;
  // Returns whether the dialog was dismissed in this frame; without a dialog nothing more is built
  // below.
  const bool dismissed =
      ui::dialog_make(ctx, "whats-new-dialog", state.whats_new.open, ui::Dialog_Style::Centered, {380, 0}, &dialog);
  if (dismissed) {
    state.whats_new.open = false;
    // Rebuild is raised so the window is built again without the dialog.
    state.rebuild = true;
  }
  if (!dialog) return dismissed;
  const Identity& id = identity();
  ui::Box* card = ui::box_make(&dialog->overlay.element, "card", {380, 0}, {}, nullptr, nullptr);
  ui::Panel* panel = ui::panel_make(&card->element, "panel", false, ui::Spacing_Size::MD, ui::Spacing_Size::LG);
  panel->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Wrapped_Label* title = ui::wrapped_label_make(
      &panel->element, "title", ui::context_frame_text(ctx, {"What's new in ", id.name, " ", id.version}),
      ui::Text_Style::Heading, true, false);
  title->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Panel* list = ui::panel_make(&panel->element, "highlights", false, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  list->element.flags.set(ui::Element_Flag::H_Fill);
  // Only the first three highlights are shown; the rest are ignored.
  for (size_t i = 0; i < highlights.size() && i < 3; ++i) {
    ui::Wrapped_Label* h =
        ui::wrapped_label_make(&list->element, ui::context_frame_text(ctx, {"highlight-", std::to_string(i)}),
                               highlights[i], ui::Text_Style::Body, false, false);
    h->element.flags.set(ui::Element_Flag::H_Fill);
  }
  ui::Panel* footer = ui::panel_make(&panel->element, "footer", true, ui::Spacing_Size::MD, ui::Spacing_Size::None);
  footer->element.flags.set(ui::Element_Flag::H_Fill);
  const std::string_view changelog = varnel_changelog_url(ctx, id.version);
  // The link reports its click in the same frame, and the page opens right away.
  if (!changelog.empty() && ui::link_make(&footer->element, "changelog", "Full changelog")) native::open_url(changelog);
  // This filling box takes the footer's spare width, so Close sits at the far end.
  ui::Box* space = ui::box_make(&footer->element, "space", {}, {}, nullptr, nullptr);
  space->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Button* close = ui::button_make(&footer->element, "close", "Close", ui::Button_Variant::Primary);
  dialog->initial_focus = close->element.id;
  // Close lowers the flag just as dismissal does, but the function still returns false for it.
  if (ui::event_take(ctx, close->element.id, ui::Frame_Event_Kind::Activated)) {
    state.whats_new.open = false;
    state.rebuild = true;
  }
  return dismissed;
}

// ---- The update button ----

namespace {

std::string_view update_label(ui::Context* ctx, const App_State& state) {
  return ui::context_frame_text(ctx, {"Update ", state.update.latest_text()});
}

}  // namespace

uint32_t update_button_alpha(const ui::Element* e) {
  // An element with no state yet gets 35, the same value as t = 0: 0.14 × 255 = 35.7, truncated.
  if (!e->state) return 35;
  const float hover = e->state->hover_t, press = e->state->press_t;
  // A NaN hover level falls back to the press level alone; otherwise the stronger of the two wins.
  const float t = std::isnan(hover) ? press : std::max(hover, press);
  // At t = 1 the alpha is 0.24 × 255 = 61.2, so 61.
  return uint32_t(std::clamp(0.14f + 0.1f * t, 0.0f, 1.0f) * 255.0f);
}

void update_button_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const App_State& state = *static_cast<const App_State*>(box->user);
  const ui::Rect b = box->element.bounds;
  const std::string_view label = update_label(ctx, state);
  // The pill is the caption's height plus 8 and is centred vertically within the box.
  const int64_t h = ui::text_measure(ctx, ui::Text_Style::Caption, label, true).h + 8;
  const int64_t top = b.t + ((b.b - b.t) - h) / 2;
  const ui::Rect pill{b.l, b.r, top, top + h};
  const ui::Color accent = painter.theme->accent_solid;
  // The alpha goes into the top byte over the accent's low 24 colour bits; a radius of h/2 rounds
  // the ends fully.
  ui::paint_fill(painter, pill, (update_button_alpha(&box->element) << 24) | (accent & 0xFFFFFF), h / 2);
  const ui::Size text = ui::text_measure(ctx, ui::Text_Style::Caption, label, true);
  // The 8-pixel left inset matches half of the 16 added to the width in update_button_make.
  ui::paint_text_at(painter, ui::Text_Style::Caption, label, b.l + 8, top + (h - text.h) / 2, accent, true);
  if (box->element.state && box->element.state->focus_t > 0.5f)
    ui::paint_outline(painter, ui::rect_inset(pill, 2), 2, painter.theme->focus_ring, h / 2 < 3 ? 0 : h / 2 - 2);
}

ui::Box* update_button_make(ui::Element* parent, App_State& state) {
  // With no newer version known, no button is made, so callers get nullptr.
  if (state.update.latest_len == 0) return nullptr;
  ui::Context* ctx = parent->ctx;
  const std::string_view label = update_label(ctx, state);
  const ui::Size text = ui::text_measure(ctx, ui::Text_Style::Caption, label, true);
  ui::Element_Flags flags;
  flags.set(ui::Element_Flag::Tab_Stop);
  ui::Box* box =
      ui::box_make(parent, "update", {text.w + 16, std::max<int64_t>(28, text.h + 8)}, flags, update_button_paint, &state);
  box_activatable(box, label);
  if (ui::event_take(ctx, box->element.id, ui::Frame_Event_Kind::Activated)) native::open_url(state.update.download_url);
  return box;
}

}  // namespace varnel
