#pragma once
// What ties the program to its releases: remembering the newest version the
// user has run, the what's-new dialog, and the title strip's update button
// that offers a newer version found by the update check.

#include <span>
#include <string_view>

#include "ui/box.h"
#include "ui/context.h"
#include "ui/paint.h"

namespace varnel {

struct App_State;

// This release's highlights (none in this release).
std::span<const std::string_view> release_highlights();

// Once per start of the window: stores the built-in version as the last
// seen one when it is newer (or the stored one is empty or unreadable) and
// saves the settings. Opens the dialog after an upgrade when this release
// has highlights.
void whats_new_start(App_State& state, std::span<const std::string_view> highlights = release_highlights());

// The version with every "." replaced by "-", in the frame arena.
std::string_view release_anchor(ui::Context* ctx, std::string_view version);
// The changelog page's address with the version's anchor; empty without a site.
std::string_view varnel_changelog_url(ui::Context* ctx, std::string_view version);

// Built every frame; true when the dialog was dismissed in this frame.
bool build_whats_new(ui::Context* ctx, App_State& state,
                     std::span<const std::string_view> highlights = release_highlights());

// The title strip's update button, made only while a newer version is
// known; its activation opens the download page.
ui::Box* update_button_make(ui::Element* parent, App_State& state);
void update_button_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
// The fill alpha of the button at a hover or press level.
uint32_t update_button_alpha(const ui::Element* e);

}  // namespace varnel
