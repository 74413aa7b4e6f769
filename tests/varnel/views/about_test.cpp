// The about box: its two pages and their widths, the repository link's
// copy note, the update row, the icon reduction and the licence table
// against what the program binary links.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "driver.h"
#include "golden.h"
#include "ui/label.h"
#include "varnel/app/app.h"
#include "varnel/views/about/about.h"
#include "test_paths.h"

namespace varnel {
namespace {

// Each test gets a fresh 720 by 560 driver and app state. The fixture's own clipboard hook records
// whatever the dialog copies in `copied`, so the tests can read it back; `clipboard_ok` decides
// whether that hook reports success.
struct About_Test : ::testing::Test {
  ui_test::Driver d{{0, 720, 0, 560}};
  App_State state;
  std::string copied;
  bool clipboard_ok = true;

  void SetUp() override {
    // The link target is built from this variable, so pinning it lets the copy test expect an
    // exact URL.
    setenv("VARNEL_SITE_URL", "https://example.org", 1);
    state.about.open = true;
    d.ctx.clipboard_user_data = this;
    // The hook gets the fixture back through `clipboard_user_data`. When `clipboard_ok` is false
    // it returns false without touching `copied`, which the dialog must show as a failed copy.
    d.ctx.clipboard_set = [](void* user, std::string_view text) {
      auto* t = static_cast<About_Test*>(user);
      if (!t->clipboard_ok) return false;
      t->copied = std::string(text);
      return true;
    };
  }
  void pass() {
    d.pass([&](ui::Element*) { build_about(&d.ctx, state); });
  }
  // Forty passes give the dialog time to reach a steady layout before a test measures widths or
  // looks for elements.
  void settle() {
    for (int i = 0; i < 40; ++i) pass();
  }
  ui::Element* at(std::initializer_list<std::string_view> path) { return d.element(path); }
  // Clicks the centre of the element's bounds. The two passes afterwards let the tree that later
  // lookups read reflect what the click changed.
  void click(ui::Element* e) {
    ASSERT_NE(e, nullptr);
    d.click((e->bounds.l + e->bounds.r) / 2, (e->bounds.t + e->bounds.b) / 2);
    pass();
    pass();
  }
  std::string_view copied_note() {
    ui::Element* e = at({"about-dialog", "card", "panel", "link-row", "copied"});
    // Returns an empty view when no note is shown. The cast assumes the "copied" element is a
    // label.
    return e ? reinterpret_cast<ui::Label*>(e)->text : "";
  }
};

TEST_F(About_Test, PagesAndWidths) {
  settle();
  ui::Element* card = at({"about-dialog", "card"});
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->bounds.r - card->bounds.l, 380);
  // With no newer version recorded in the state, the first page has no update row.
  EXPECT_EQ(at({"about-dialog", "card", "panel", "update"}), nullptr);
  click(at({"about-dialog", "card", "panel", "footer", "page"}));
  settle();
  card = at({"about-dialog", "card"});
  EXPECT_EQ(card->bounds.r - card->bounds.l, 540);
  int summaries = 0, notices = 0;
  // Probes indices 0 to 29: every licence row should have a "notice-i" entry in the names list,
  // while only 8 full texts ("text-i") are shown.
  for (size_t i = 0; i < 30; ++i) {
    summaries += at({"about-dialog", "card", "panel", "scroll", "list", "names", "notice-" + std::to_string(i)}) != nullptr;
    notices += at({"about-dialog", "card", "panel", "scroll", "list", "text-" + std::to_string(i)}) != nullptr;
  }
  EXPECT_EQ(summaries, int(about_licenses().size()));
  EXPECT_EQ(notices, 8);
  // The close button is expected to clear `state.about.open` rather than just hide the card.
  click(at({"about-dialog", "card", "panel", "footer", "close"}));
  EXPECT_FALSE(state.about.open);
}

TEST_F(About_Test, CopiedOnlyWhenTheClipboardTookIt) {
  settle();
  ui::Element* link = at({"about-dialog", "card", "panel", "link-row", "link"});
  click(link);
  // The copied text is the site URL from SetUp with "/varnel-skills/" appended.
  EXPECT_EQ(copied, "https://example.org/varnel-skills/");
  EXPECT_EQ(copied_note(), "Copied");
  click(at({"about-dialog", "card", "panel", "link-row", "link"}));  // twice: still one note
  EXPECT_EQ(copied_note(), "Copied");
  clipboard_ok = false;
  click(at({"about-dialog", "card", "panel", "link-row", "link"}));
  EXPECT_EQ(copied_note(), "Could not copy to the clipboard");
  // With no hook installed the note must still read as a failure, the same as a hook that refused.
  d.ctx.clipboard_set = nullptr;  // no clipboard at all counts as a failure
  click(at({"about-dialog", "card", "panel", "link-row", "link"}));
  EXPECT_EQ(copied_note(), "Could not copy to the clipboard");
}

TEST_F(About_Test, UpdateRow) {
  const std::string v = "1.4.2";
  // `latest` is a fixed character array whose used length is `latest_len`, so both must be set for
  // the row to see "1.4.2".
  std::copy(v.begin(), v.end(), state.update.latest.begin());
  state.update.latest_len = v.size();
  settle();
  ui::Element* row = at({"about-dialog", "card", "panel", "update", "available"});
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(reinterpret_cast<ui::Label*>(row)->text, "Version 1.4.2 is available.");
}

TEST_F(About_Test, Reference) {
  ASSERT_TRUE(d.fonts);
  // The build number is the commit's own; the picture pins one so that it
  // shows the layout of the box, not which commit drew it.
  for (int i = 0; i < 40; ++i)
    d.pass([&](ui::Element*) {
      build_about(&d.ctx, state);
      ui::Element* build = at({"about-dialog", "card", "panel", "top", "text", "release", "build"});
      ASSERT_NE(build, nullptr);
      reinterpret_cast<ui::Label*>(build)->text = "Build 18b799b0";
    });
  ui_test::expect_reference(d, "about_main");
}

// ---- The icon ----

std::vector<uint8_t> png_of(int w, int h, uint32_t format, const std::vector<uint8_t>& pixels) {
  // The libpng simplified API needs a zeroed `png_image` with its version set. The first write,
  // with a null buffer, only reports the size needed; the second fills the vector, and `resize`
  // trims it to the size actually written. A row stride of 0 lets libpng compute it from the width
  // and format.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = format;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(About_Icon, ReducesPremultiplied) {
  // An opaque red 4 x 4 block, and a block of 8 white and 8 transparent pixels.
  std::vector<uint8_t> rgba(8 * 4 * 4, 0);
  // The left half (x < 4) is opaque red. In the right half only pixels where x + y is even are
  // opaque white, which gives 8 of its 16 pixels.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &rgba[size_t((y * 8 + x) * 4)];
      if (x < 4) {
        p[0] = 255, p[3] = 255;
      } else if ((x + y) % 2 == 0) {
        p[0] = p[1] = p[2] = p[3] = 255;
      }
    }
  // Reducing 8 by 4 pixels to 2 by 1 means each output pixel averages one 4 by 4 block.
  About_Icon i = about_icon_reduce(png_of(8, 4, PNG_FORMAT_RGBA, rgba));
  ASSERT_TRUE(i.ok);
  ASSERT_EQ(i.width, 2);
  ASSERT_EQ(i.height, 1);
  // The value holds alpha in the top byte, then red, green and blue.
  EXPECT_EQ(i.pixels[0], 0xFFFF0000u);
  // The right block averages to alpha 8 × 255 / 16 = 127.5, stored as 0x80. Each colour channel is
  // also 0x80 rather than 0xFF, so colour is stored premultiplied by alpha.
  EXPECT_EQ(i.pixels[1], 0x80808080u);
}

TEST(About_Icon, RefusesOtherFormats) {
  std::vector<uint8_t> grey(16, 200);
  EXPECT_FALSE(about_icon_reduce(png_of(4, 4, PNG_FORMAT_GRAY, grey)).ok);
  // 4 by 4 pixels with 4 channels of 2 bytes each: a 16-bit linear image, which must also be
  // refused.
  std::vector<uint8_t> wide(4 * 4 * 4 * 2, 0x40);
  EXPECT_FALSE(about_icon_reduce(png_of(4, 4, PNG_FORMAT_LINEAR_RGB_ALPHA, wide)).ok);
  // Three bytes are not a PNG at all.
  EXPECT_FALSE(about_icon_reduce(std::vector<uint8_t>{1, 2, 3}).ok);
  // The program's own icon must decode and reduce to 256 by 256.
  const About_Icon& own = about_icon();
  EXPECT_TRUE(own.ok);
  EXPECT_EQ(own.width, 256);
  EXPECT_EQ(own.height, 256);
}

// ---- Licences against the binary ----

// The libraries the binary needs, less the sanitizer runtimes: a sanitizer
// tree's program links them, the program a user gets never does.
std::vector<std::string> needed_libraries(const std::string& binary) {
  // The trailing dot makes each entry match a runtime's file name, such as "libasan.so.8", by
  // prefix.
  static const std::string_view sanitizer_runtimes[] = {"libasan.", "libubsan.", "libtsan.", "liblsan."};
  std::vector<std::string> out;
  // `readelf -d` prints each dependency as a "(NEEDED)" line with the file name in square
  // brackets. Errors are discarded, and a failed `popen` yields an empty list, which the caller
  // treats as a failure.
  FILE* p = popen(("readelf -d '" + binary + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string l = line;
    const size_t at = l.find("(NEEDED)");
    if (at == std::string::npos) continue;
    const size_t a = l.find('['), b = l.find(']');
    // Lines without a bracket pair are skipped instead of producing a bogus name.
    if (a == std::string::npos || b <= a) continue;
    std::string name = l.substr(a + 1, b - a - 1);
    if (std::none_of(std::begin(sanitizer_runtimes), std::end(sanitizer_runtimes),
                     [&](std::string_view runtime) { return name.starts_with(runtime); }))
      out.push_back(std::move(name));
  }
  pclose(p);
  return out;
}

TEST(Licenses, MatchWhatTheProgramLinks) {
  // The program is built before this test, so a missing one is a fault of
  // the build, and one without the table's texts does not show this table.
  const std::string binary = VARNEL_EXE;
  ASSERT_TRUE(std::filesystem::exists(binary)) << "no program binary at " << binary;
  std::ifstream file(binary, std::ios::binary);
  // The whole binary is read as bytes so later checks can search it for embedded strings.
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_NE(bytes.find("PNG Reference Library License 2"), std::string::npos)
      << binary << " does not carry the licence table";
  const std::vector<std::string> needed = needed_libraries(binary);
  ASSERT_FALSE(needed.empty());
  std::set<std::string_view> used_rows;
  for (const std::string& lib : needed) {
    bool covered = false;
    for (const About_License& e : about_licenses())
      for (std::string_view stem : e.libraries)
        if (lib.rfind(stem, 0) == 0) {
          covered = true;
          used_rows.insert(e.name);
        }
    EXPECT_TRUE(covered) << lib << " has no licence row";
  }
  // Rows with libraries name something linked, or opened by name (with its
  // version) when first needed: the download, window and digest libraries.
  // The rest are compiled in.
  const auto opened_by_name = [&](const About_License& e) {
    for (std::string_view stem : e.libraries)
      if (bytes.find(std::string(stem) + ".") != std::string::npos) return true;
    return false;
  };
  for (const About_License& e : about_licenses()) {
    // Rows with no library stems describe code compiled into the program, so they are not checked
    // against the binary.
    if (e.libraries.empty()) continue;
    EXPECT_TRUE(used_rows.count(e.name) || opened_by_name(e)) << e.name << " is not linked";
  }
}

TEST(Licenses, NoticesCarryTheirTexts) {
  for (const About_License& e : about_licenses()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_FALSE(e.name.empty());
    EXPECT_FALSE(e.license.empty());
    // No row may name Blend2D.
    EXPECT_EQ(e.name.find("Blend2D"), std::string_view::npos);
  }
  // For an unknown name this returns an empty view, so `find` gives npos and the check below
  // fails.
  auto text_of = [](std::string_view name) {
    for (const About_License& e : about_licenses())
      if (e.name == name) return e.text;
    return std::string_view{};
  };
  EXPECT_NE(text_of("IBM Plex").find("Reserved Font Name \"Plex\""), std::string_view::npos);
  EXPECT_NE(text_of("curl").find("Daniel Stenberg"), std::string_view::npos);
  EXPECT_NE(text_of("OpenSSL").find("Apache License"), std::string_view::npos);
  EXPECT_NE(text_of("FreeType").find("The FreeType Project"), std::string_view::npos);
}

}  // namespace
}  // namespace varnel
