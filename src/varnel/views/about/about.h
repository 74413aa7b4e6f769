#pragma once
// The about box: the icon, name, version and build, the description, a
// notice of a newer version, the repository link that copies its address,
// and a page of the licences of what the program carries.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/context.h"

namespace varnel {

struct App_State;

// One library or font the program carries. `libraries` are the sonames'
// stems it is linked under ("libcurl.so"); empty for what is compiled in.
struct About_License {
  std::string_view name;
  std::string_view license;
  std::string_view text;  // the notice the licence asks to reproduce; may be empty
  std::span<const std::string_view> libraries;
};
std::span<const About_License> about_licenses();

// The skills repository's address, with and without its scheme; empty when
// this build has no site.
std::string_view about_repository_url();

// Builds the box while open or closing.
void build_about(ui::Context* ctx, App_State& state);

// ---- The icon ----

struct About_Icon {
  std::vector<uint32_t> pixels;  // premultiplied 0xAARRGGBB
  int64_t width = 0, height = 0;
  bool ok = false;
};
// Decodes an 8-bit RGBA PNG and shrinks it by 4 in both directions,
// averaging each 4 x 4 block in premultiplied form. Any other PNG gives an
// empty icon.
About_Icon about_icon_reduce(std::span<const uint8_t> png);
// The program's icon, decoded once.
const About_Icon& about_icon();

}  // namespace varnel
