/*
 * Builds the About dialog: a main page with the program's icon, name, version and build, any
 * available update and a repository link, and a second page listing third-party licenses. Notice
 * texts and the icon PNG are linked into the binary as byte ranges. The icon is decoded once,
 * shrunk four times in each direction, and painted as an image command. build_about builds the
 * dialog on each call, reads and writes the about fields of App_State, and asks for a rebuild
 * whenever a click changed them.
 */
#include "varnel/views/about/about.h"

#include <png.h>

#include <mutex>
#include <string>

#include "native/open_url.h"
#include "renderer/command.h"
#include "ui/box.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "update/endpoints.h"
#include "varnel/app/app.h"
#include "varnel/app/version.h"

// Declares the begin and end symbols of each embedded file; ASSET_TEXT below turns a pair into a
// string_view whose length is end minus begin.
#define VARNEL_ASSET(name)                      \
  extern "C" const char varnel_asset_##name##_begin[]; \
  extern "C" const char varnel_asset_##name##_end[];
VARNEL_ASSET(varnel)
VARNEL_ASSET(curl)
VARNEL_ASSET(freetype)
VARNEL_ASSET(harfbuzz)
VARNEL_ASSET(openssl)
VARNEL_ASSET(nlohmann_json)
VARNEL_ASSET(ibm_plex)
VARNEL_ASSET(hsluv)
VARNEL_ASSET(cairo)
#undef VARNEL_ASSET
#define ASSET_TEXT(name) \
  std::string_view(varnel_asset_##name##_begin, size_t(varnel_asset_##name##_end - varnel_asset_##name##_begin))

namespace varnel {

namespace {

using SV = std::string_view;
// Shared library names for each notice; about_licenses pairs them with entries, and an entry with
// an empty list names no library.
constexpr SV cairo_libs[] = {"libcairo.so"};
constexpr SV freetype_libs[] = {"libfreetype.so"};
constexpr SV harfbuzz_libs[] = {"libharfbuzz.so"};
constexpr SV sdl_libs[] = {"libSDL2-2.0.so"};
constexpr SV curl_libs[] = {"libcurl.so"};
constexpr SV openssl_libs[] = {"libssl.so", "libcrypto.so"};
constexpr SV icu_libs[] = {"libicuuc.so", "libicui18n.so", "libicudata.so"};
constexpr SV zlib_libs[] = {"libz.so"};
constexpr SV png_libs[] = {"libpng16.so"};
constexpr SV dbus_libs[] = {"libdbus-1.so"};
constexpr SV x11_libs[] = {"libX11.so"};
constexpr SV xext_libs[] = {"libXext.so"};
constexpr SV fontconfig_libs[] = {"libfontconfig.so"};
constexpr SV cxx_libs[] = {"libstdc++.so", "libgcc_s.so"};
constexpr SV c_libs[] = {"libc.so", "libm.so", "ld-linux-x86-64.so"};
// The hash tables need two of Abseil's libraries, or with a linker that
// keeps every library named, a score of them: all are named alike.
constexpr SV absl_libs[] = {"libabsl_"};

}  // namespace

// A static table built on the first call. An entry with empty text still gets a row on the
// licenses page, but no notice block.
std::span<const About_License> about_licenses() {
  static const About_License entries[] = {
      {"Cairo", "LGPL 2.1", ASSET_TEXT(cairo), cairo_libs},
      {"FreeType", "FreeType License", ASSET_TEXT(freetype), freetype_libs},
      {"HarfBuzz", "Old MIT", ASSET_TEXT(harfbuzz), harfbuzz_libs},
      {"SDL2", "zlib", "", sdl_libs},
      {"curl", "curl", ASSET_TEXT(curl), curl_libs},
      {"OpenSSL", "Apache 2.0", ASSET_TEXT(openssl), openssl_libs},
      {"nlohmann-json", "MIT", ASSET_TEXT(nlohmann_json), {}},
      {"ICU", "Unicode License", "", icu_libs},
      {"zlib", "zlib", "", zlib_libs},
      {"libpng", "PNG Reference Library License 2", "", png_libs},
      {"D-Bus", "AFL 2.1 or GPL 2", "", dbus_libs},
      {"libX11", "MIT", "", x11_libs},
      {"libXext", "MIT", "", xext_libs},
      {"Fontconfig", "MIT", "", fontconfig_libs},
      {"Abseil", "Apache 2.0", "", absl_libs},
      {"IBM Plex", "SIL Open Font License 1.1", ASSET_TEXT(ibm_plex), {}},
      {"HSLuv", "MIT", ASSET_TEXT(hsluv), {}},
      {"libstdc++", "GPL 3 with GCC Runtime Library Exception", "", cxx_libs},
      {"GNU C Library", "LGPL 2.1", "", c_libs},
  };
  return entries;
}

std::string_view about_repository_url() {
  // Built once and kept, so the returned view stays valid for the program's life.
  static const std::string url = update::endpoint_url(update::Endpoint::Site, update::skills_repository_path);
  return url;
}

// ---- The icon ----

About_Icon about_icon_reduce(std::span<const uint8_t> data) {
  About_Icon out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reading the header alone first lets the format check below refuse a file before any pixels are
  // decoded.
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return out;
  // Only what is already 8-bit RGBA; a grey or 16-bit file is refused.
  const bool rgba = (image.format & PNG_FORMAT_FLAG_COLOR) && (image.format & PNG_FORMAT_FLAG_ALPHA) &&
                    !(image.format & PNG_FORMAT_FLAG_LINEAR) && !(image.format & PNG_FORMAT_FLAG_COLORMAP) &&
                    PNG_IMAGE_SAMPLE_COMPONENT_SIZE(image.format) == 1;
  // Images under 4 pixels wide or high would shrink to nothing, so they are refused and ok stays
  // false.
  if (!rgba || image.width < 4 || image.height < 4) {
    png_image_free(&image);
    return out;
  }
  // Asking for plain RGBA makes libpng write four bytes per pixel, which the indexing below
  // assumes; a row stride of 0 lets libpng use the packed stride.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba_pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba_pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  // Integer division drops leftover edge pixels: a 130 by 130 source gives 32 by 32, and its last
  // two rows and columns are never read.
  const int64_t w = image.width / 4, h = image.height / 4, src_w = image.width;
  out.pixels.resize(size_t(w * h));
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint32_t sum[4] = {};  // a, r, g, b
      for (int64_t dy = 0; dy < 4; ++dy) {
        for (int64_t dx = 0; dx < 4; ++dx) {
          const uint8_t* p = &rgba_pixels[size_t(((y * 4 + dy) * src_w + x * 4 + dx) * 4)];
          const uint32_t a = p[3];
          sum[0] += a;
          // Each colour is premultiplied by its alpha before summing, so transparent pixels add no
          // colour: red 200 at alpha 128 adds (200*128+127)/255 = 100.
          for (int c = 0; c < 3; ++c) sum[1 + c] += (p[c] * a + 127) / 255;
        }
      }
      uint32_t v = 0;
      // Averages the 16 samples with rounding and packs alpha, red, green and blue from the high
      // byte down: sixteen red values of 200 sum to 3200, and (3200+8)/16 = 200.
      for (int c = 0; c < 4; ++c) v = (v << 8) | ((sum[c] + 8) / 16);
      out.pixels[size_t(y * w + x)] = v;
    }
  }
  out.width = w;
  out.height = h;
  out.ok = true;
  return out;
}

// call_once makes the first caller decode while any thread calling at the same time waits, so
// decoded is written once.
const About_Icon& about_icon() {
  static std::once_flag once;
  static About_Icon decoded;
  std::call_once(once, [] {
    const auto* begin = reinterpret_cast<const uint8_t*>(varnel_asset_varnel_begin);
    decoded = about_icon_reduce({begin, size_t(varnel_asset_varnel_end - varnel_asset_varnel_begin)});
  });
  return decoded;
}

namespace {

void icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  const About_Icon& i = about_icon();
  const ui::Rect b = box->element.bounds;
  // A failed decode or an empty box draws nothing rather than a blank image.
  if (!i.ok || ui::rect_empty(b)) return;
  renderer::Command c;
  c.kind = renderer::Command_Kind::Image;
  c.x = b.l;
  c.y = b.t;
  // The reduced pixels are stretched over the whole box with smoothing, whatever the box's size.
  c.width = b.r - b.l;
  c.height = b.b - b.t;
  c.image_pixels = i.pixels.data();
  c.image_width = i.width;
  c.image_height = i.height;
  c.image_pitch = i.width * 4;
  // The pixels never change after decoding, so a fixed generation is enough.
  c.image_generation = 1;
  c.image_smooth = true;
  renderer::prepared_append(painter.frame, c);
}

ui::Panel* fill_panel(ui::Element* parent, std::string_view key, bool horizontal, ui::Spacing_Size gap,
                      ui::Spacing_Size padding) {
  ui::Panel* p = ui::panel_make(parent, key, horizontal, gap, padding);
  p->element.flags.set(ui::Element_Flag::H_Fill);
  return p;
}

// An empty box that takes the spare width, pushing the siblings after it to the row's far end.
ui::Box* spacer(ui::Element* parent) {
  ui::Box* space = ui::box_make(parent, "space", {}, {}, nullptr, nullptr);
  space->element.flags.set(ui::Element_Flag::H_Fill);
  return space;
}

// Makes two passes over the same table: first a name and license row for every entry, then a full
// notice block only for entries that carry text.
void licenses_page(ui::Context* ctx, ui::Element* panel) {
  ui::label_make(panel, "title", "Licenses", ui::Text_Style::Heading, true, false);
  ui::Scroll_Axes vertical;
  vertical.set(ui::Scroll_Axis::Vertical);
  ui::Scroll_View* scroll = ui::scroll_view_make(panel, "scroll", vertical, ui::Scroll_Bar_Policy::Overlay, 400);
  scroll->hide_focus_ring = true;
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Panel* list = fill_panel(&scroll->element, "list", false, ui::Spacing_Size::LG, ui::Spacing_Size::None);
  ui::Panel* names = fill_panel(&list->element, "names", false, ui::Spacing_Size::XS, ui::Spacing_Size::None);
  int row = 0;
  for (const About_License& e : about_licenses()) {
    // Keys are numbered per row so repeated names never collide. The counter restarts on each
    // call, so keys stay stable while the table is unchanged.
    ui::Panel* r = fill_panel(&names->element, ui::context_frame_text(ctx, {"notice-", std::to_string(row++)}), true,
                              ui::Spacing_Size::SM, ui::Spacing_Size::None);
    ui::label_make(&r->element, "name", e.name, ui::Text_Style::Body, true, false);
    spacer(&r->element);
    ui::label_make(&r->element, "license", e.license, ui::Text_Style::Caption, false, true);
  }
  int text = 0;
  for (const About_License& e : about_licenses()) {
    if (e.text.empty()) continue;
    ui::Panel* block = fill_panel(&list->element, ui::context_frame_text(ctx, {"text-", std::to_string(text++)}), false,
                                  ui::Spacing_Size::XS, ui::Spacing_Size::None);
    ui::label_make(&block->element, "name", ui::context_frame_text(ctx, {e.name, " license"}), ui::Text_Style::Caption,
                   true, false);
    ui::Wrapped_Label* body = ui::wrapped_label_make(&block->element, "text", e.text, ui::Text_Style::Caption, false, true);
    body->element.flags.set(ui::Element_Flag::H_Fill);
  }
}

// True when it changed anything.
bool main_page(ui::Context* ctx, ui::Element* panel, App_State& state) {
  // Reports a change only for the repository link click, which is the only state this page writes.
  bool changed = false;
  const Identity& id = identity();
  ui::Panel* top = fill_panel(panel, "top", true, ui::Spacing_Size::LG, ui::Spacing_Size::None);
  ui::Box* picture = ui::box_make(&top->element, "icon", {72, 72}, {}, icon_paint, nullptr);
  picture->inspect_props.role = "image";
  picture->inspect_props.name = ui::context_frame_text(ctx, {id.name, " icon"});
  ui::Panel* text = fill_panel(&top->element, "text", false, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  ui::label_make(&text->element, "name", id.name, ui::Text_Style::Heading, true, false);
  ui::Panel* release = ui::panel_make(&text->element, "release", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  ui::label_make(&release->element, "version", ui::context_frame_text(ctx, {"Version ", id.version}),
                 ui::Text_Style::Caption, false, false);
  ui::label_make(&release->element, "build", ui::context_frame_text(ctx, {"Build ", id.build}), ui::Text_Style::Caption,
                 false, true);
  ui::Wrapped_Label* description =
      ui::wrapped_label_make(panel, "description", id.tagline, ui::Text_Style::Body, false, false);
  description->element.flags.set(ui::Element_Flag::H_Fill);

  // The update row appears only once a newer version is known, and its link opens the product page
  // when clicked.
  const std::string_view latest = state.update.latest_text();
  const std::string product_page = update::endpoint_url(update::Endpoint::Site, update::product_page_path);
  if (!latest.empty()) {
    ui::Panel* row = ui::panel_make(panel, "update", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
    ui::label_make(&row->element, "available", ui::context_frame_text(ctx, {"Version ", latest, " is available."}),
                   ui::Text_Style::Body, false, false);
    if (!product_page.empty() && ui::link_make(&row->element, "download", "Download")) native::open_url(product_page);
  }
  const std::string_view repository = about_repository_url();
  if (!repository.empty()) {
    ui::Panel* row = ui::panel_make(panel, "link-row", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
    const std::string_view shown = repository.substr(repository.find("://") + 3);
    if (ui::link_make(&row->element, "link", shown)) {
      // A missing or refusing clipboard is said so, never reported as copied.
      const bool ok = ctx->clipboard_set && ctx->clipboard_set(ctx->clipboard_user_data, repository);
      // Neither flag is cleared on this page, so the result message stays shown on later frames.
      state.about.copied = ok;
      state.about.copy_failed = !ok;
      changed = true;
    }
    if (state.about.copied)
      ui::label_make(&row->element, "copied", "Copied", ui::Text_Style::Body, false, true);
    else if (state.about.copy_failed)
      ui::label_make(&row->element, "copied", "Could not copy to the clipboard", ui::Text_Style::Body, false, true);
  }
  return changed;
}

}  // namespace

void build_about(ui::Context* ctx, App_State& state) {
  // The licenses page needs a wider card for its notice text.
  const int64_t width = state.about.licenses ? 540 : 380;
  ui::Dialog* dialog = nullptr;
  bool changed = false;
  // A true result is treated as dismissal: the open flag drops and the frame counts as changed.
  if (ui::dialog_make(ctx, "about-dialog", state.about.open, ui::Dialog_Style::Centered, {width, 0}, &dialog)) {
    state.about.open = false;
    changed = true;
  }
  // No dialog element means nothing is shown this frame; only a pending dismissal still needs a
  // rebuild.
  if (!dialog) {
    if (changed) state.rebuild = true;
    return;
  }
  ui::Box* card = ui::box_make(&dialog->overlay.element, "card", {width, 0}, {}, nullptr, nullptr);
  ui::Panel* panel = fill_panel(&card->element, "panel", false, ui::Spacing_Size::MD, ui::Spacing_Size::LG);
  // main_page is called before the ||, so it always builds, even when changed is already true.
  if (state.about.licenses)
    licenses_page(ctx, &panel->element);
  else
    changed = main_page(ctx, &panel->element, state) || changed;

  ui::Panel* footer = fill_panel(&panel->element, "footer", true, ui::Spacing_Size::MD, ui::Spacing_Size::None);
  ui::Button* page =
      ui::button_make(&footer->element, "page", state.about.licenses ? "Back" : "Licenses", ui::Button_Variant::Ghost);
  // Toggles between the pages; the new page is built on the rebuild this requests.
  if (ui::event_take(ctx, page->element.id, ui::Frame_Event_Kind::Activated)) {
    state.about.licenses = !state.about.licenses;
    changed = true;
  }
  spacer(&footer->element);
  ui::Button* close = ui::button_make(&footer->element, "close", "Close", ui::Button_Variant::Primary);
  // Focus starts on Close when the dialog opens.
  dialog->initial_focus = close->element.id;
  if (ui::event_take(ctx, close->element.id, ui::Frame_Event_Kind::Activated)) {
    state.about.open = false;
    changed = true;
  }
  // One rebuild request covers every change made during this frame.
  if (changed) state.rebuild = true;
}

}  // namespace varnel
