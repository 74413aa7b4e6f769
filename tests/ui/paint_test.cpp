/*
 * Checks the paint layer, which turns fills, outlines, lines, paths and text into renderer
 * commands appended to the frame's prepared list, limited by the Painter's clip. The fixture runs
 * one pass so fonts and theme are ready, then empties the list so each test sees only its own
 * commands. Several tests also read the frame clip that paint_clip and the path calls leave
 * behind. Later tests walk a built element tree with opacity, offsets and clips, draw the debug
 * damage badge, and rasterise a pass onto a real surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver.h"
#include "ui/box.h"
#include "ui/paint.h"

using namespace ui;
using renderer::Command;
using renderer::Command_Kind;
using renderer::Face;
using ui_test::Driver;

namespace {

// The painter draws into the fixture's frame with the context theme and an 800 by 600 clip.
struct Paint_Fixture : ::testing::Test {
  Driver d;
  Painter p{&d.renderer, &d.frame, &d.ctx.theme, Rect{0, 800, 0, 600}};
  // The first pass loads fonts and theme; clearing the commands afterwards leaves an empty list
  // for each test.
  void SetUp() override {
    ASSERT_TRUE(d.fonts) << "the IBM Plex fonts are missing from assets/fonts";
    d.pass(nullptr);
    d.frame.prepared.commands.clear();
  }
  const std::vector<Command>& cmds() { return d.frame.prepared.commands; }
  // Converts the frame's x, y, width and height clip into a left, right, top, bottom Rect.
  Rect frame_clip() {
    return Rect{d.frame.clip_x, d.frame.clip_x + d.frame.clip_w, d.frame.clip_y, d.frame.clip_y + d.frame.clip_h};
  }
};

// A radius of 9 on a 4-high rectangle is capped to half the height, 2. A fully transparent colour
// or an empty rectangle records nothing, and radius 0 gives a solid rectangle carrying the clip.
TEST_F(Paint_Fixture, Fill_Radius_Is_Capped) {
  paint_fill(p, Rect{0, 10, 0, 4}, 0xFF112233, 9);
  paint_fill(p, Rect{0, 10, 0, 4}, 0xFF112233, 0);
  paint_fill(p, Rect{0, 10, 0, 4}, 0x00112233, 3);  // invisible
  paint_fill(p, Rect{10, 10, 0, 4}, 0xFF112233, 3);  // empty
  ASSERT_EQ(cmds().size(), 2u);
  EXPECT_EQ(cmds()[0].kind, Command_Kind::Rounded_Rect);
  EXPECT_EQ(cmds()[0].radius, 2);
  EXPECT_EQ(cmds()[0].width, 10);
  EXPECT_EQ(cmds()[0].height, 4);
  EXPECT_EQ(cmds()[1].kind, Command_Kind::Solid_Rect);
  EXPECT_TRUE(cmds()[1].has_clip);
  EXPECT_EQ(cmds()[1].clip_width, 10);
}

// The outline is inset by one unit. The 2-wide rectangle has nothing left inside and is skipped.
// The inset also takes one from the radius: 1 becomes 0, and 9 becomes 8, which is then capped to
// half the inset height, 6 / 2 = 3.
TEST_F(Paint_Fixture, Outline_Insets_By_One) {
  paint_outline(p, Rect{0, 2, 0, 20}, 1, 0xFFFFFFFF, 4);  // nothing left inside
  paint_outline(p, Rect{0, 20, 0, 20}, 1.5f, 0xFFFFFFFF, 1);
  paint_outline(p, Rect{0, 20, 0, 8}, 1, 0xFFFFFFFF, 9);
  ASSERT_EQ(cmds().size(), 2u);
  EXPECT_EQ(cmds()[0].kind, Command_Kind::Rounded_Outline);
  EXPECT_EQ(cmds()[0].x, 1);
  EXPECT_EQ(cmds()[0].width, 18);
  EXPECT_EQ(cmds()[0].radius, 0);
  EXPECT_EQ(cmds()[0].line_width, 1.5f);
  EXPECT_EQ(cmds()[1].radius, 3);  // min(8, 6 / 2)
}

// A fill wholly outside the painter's clip is still recorded, with an empty clip. paint_clip sets
// the frame clip to the intersection of painter clip and rectangle, {50, 100, 0, 10}.
TEST_F(Paint_Fixture, Fill_Outside_The_Clip_Is_Recorded_With_An_Empty_Clip) {
  Painter small = p;
  small.clip = Rect{0, 100, 0, 100};
  paint_fill(small, Rect{200, 300, 200, 300}, 0xFF000000, 0);
  ASSERT_EQ(cmds().size(), 1u);
  EXPECT_EQ(cmds()[0].clip_x, 0);
  EXPECT_EQ(cmds()[0].clip_width, 0);
  EXPECT_EQ(cmds()[0].clip_height, 0);
  EXPECT_EQ(paint_clip(small, Rect{50, 150, 0, 10}), 50);
  EXPECT_EQ(frame_clip(), (Rect{50, 100, 0, 10}));
}

// With the frame rotated, the clip for {0, 10, 0, 10} grows by 4 on every side. Rotation is reset
// afterwards.
TEST_F(Paint_Fixture, Rotation_Widens_The_Clip) {
  d.frame.rotation = 0.2f;
  Painter wide = p;
  wide.clip = Rect{-100, 100, -100, 100};
  paint_clip(wide, Rect{0, 10, 0, 10});
  EXPECT_EQ(frame_clip(), (Rect{-4, 14, -4, 14}));
  d.frame.rotation = 0;
}

// The horizontal line is cut to the clip, widened by one on each end to 19 and 51, and its command
// box spans 17 to 54. A zero-width line or one wholly left of the clip records nothing.
TEST_F(Paint_Fixture, Line_Is_Cut_To_The_Clip) {
  Painter narrow = p;
  narrow.clip = Rect{20, 50, 0, 100};
  paint_line(narrow, {0, 5}, {100, 5}, 1, 0xFFFFFFFF);
  ASSERT_EQ(cmds().size(), 1u);
  const Command& c = cmds()[0];
  EXPECT_EQ(c.kind, Command_Kind::Line);
  EXPECT_FLOAT_EQ(c.line_start.x, 19);
  EXPECT_FLOAT_EQ(c.line_end.x, 51);
  EXPECT_FLOAT_EQ(c.line_start.y, 5);
  EXPECT_EQ(c.x, 17);
  EXPECT_EQ(c.width, 54 - 17);
  EXPECT_EQ(c.line_width, 1);
  paint_line(narrow, {0, 5}, {100, 5}, 0, 0xFFFFFFFF);
  paint_line(narrow, {0, 5}, {10, 5}, 1, 0xFFFFFFFF);  // wholly left of the clip
  EXPECT_EQ(cmds().size(), 1u);
}

// A single point, a zero width or a transparent colour records nothing and leaves the frame clip
// untouched at 7. Two points with width 2 make one closed path stroke whose clip is the points'
// padded bounds cut to the painter's clip.
TEST_F(Paint_Fixture, Polyline_Skips_What_Cannot_Show) {
  d.frame.clip_x = 7;
  const renderer::Vec2 one[] = {{1, 1}};
  const renderer::Vec2 two[] = {{1, 1}, {20, 30}};
  paint_polyline(p, one, 1, 0xFFFFFFFF, false);
  paint_polyline(p, two, 0, 0xFFFFFFFF, false);
  paint_polyline(p, two, 1, 0x00FFFFFF, false);
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(d.frame.clip_x, 7);
  paint_polyline(p, two, 2, 0xFFFFFFFF, true);
  ASSERT_EQ(cmds().size(), 1u);
  EXPECT_EQ(cmds()[0].kind, Command_Kind::Path_Stroke);
  EXPECT_TRUE(cmds()[0].closed);
  EXPECT_EQ(cmds()[0].points_count, 2u);
  EXPECT_EQ(frame_clip(), (Rect{0, 24, 0, 34}));  // {-2, 24, -2, 34} within the painter's clip
}

// A run is limited to 4096 bytes: 5000 ASCII bytes keep exactly 4096. The three-byte euro sign
// starting at byte 4095 would cross that limit, so it is dropped whole, leaving 4095. For Sans the
// asset id is 1, and the baseline sits one ascent below the given top of 0. Empty text and a face
// with no loaded font record nothing.
TEST_F(Paint_Fixture, Glyph_Runs_Are_Capped_At_Character_Boundaries) {
  std::string ascii(5000, 'a');
  paint_glyph_run(p, Face::Sans, 16, ascii, 0, 0, 0xFFFFFFFF);
  std::string wide(4095, 'a');
  wide += "\xE2\x82\xAC";  // the euro sign straddles byte 4096
  wide += "tail";
  paint_glyph_run(p, Face::Sans, 16, wide, 0, 0, 0xFFFFFFFF);
  ASSERT_EQ(cmds().size(), 2u);
  EXPECT_EQ(cmds()[0].text.size(), 4096u);
  EXPECT_EQ(cmds()[1].text.size(), 4095u);
  EXPECT_EQ(cmds()[0].font_asset_id, 1);
  renderer::Font_Choice font = renderer::font_for(&d.renderer, Face::Sans, 16);
  EXPECT_EQ(cmds()[0].y, font.font->ascent);
  EXPECT_EQ(cmds()[0].font_size, 16.0f);
  paint_glyph_run(p, Face::Sans, 16, "", 0, 0, 0xFFFFFFFF);
  paint_glyph_run(p, Face::Icons, 16, "x", 0, 0, 0xFFFFFFFF);  // a face without a font
  EXPECT_EQ(cmds().size(), 2u);
}

// Caption measured bold uses Sans_Bold at 13. Code drawn bold uses Mono_Bold at 14, whose asset id
// is its face value plus one. The baseline lands at 50 plus half the cap height, rounded, so
// capitals are centred on the given y. Empty text returns 0, and transparent text still returns
// its width but records nothing.
TEST_F(Paint_Fixture, Styled_Text_Measures_In_The_Style) {
  Size caption = text_measure(&d.ctx, Text_Style::Caption, "Label", true);
  renderer::Text_Size want = renderer::text_size(&d.renderer, Face::Sans_Bold, "Label", 13);
  EXPECT_EQ(caption.w, want.width);
  EXPECT_EQ(caption.h, want.height);
  int64_t w = paint_styled_text(p, &d.ctx, Text_Style::Code, "x = 1", 10, 50, 0xFFFFFFFF, true);
  EXPECT_EQ(w, renderer::text_size(&d.renderer, Face::Mono_Bold, "x = 1", 14).width);
  ASSERT_EQ(cmds().size(), 1u);
  EXPECT_EQ(cmds()[0].font_asset_id, int64_t(Face::Mono_Bold) + 1);
  renderer::Font_Choice f = renderer::font_for(&d.renderer, Face::Mono_Bold, 14);
  int64_t top = 50 - f.font->ascent + int64_t(std::round(f.font->cap_height * 0.5));
  EXPECT_EQ(cmds()[0].y, top + f.font->ascent);
  EXPECT_EQ(paint_text(p, &d.ctx, {Face::Sans, Spacing_Size::MD}, "", 0, 0, 0xFFFFFFFF), 0);
  EXPECT_GT(paint_text(p, &d.ctx, {Face::Sans, Spacing_Size::MD}, "hidden", 0, 0, 0x00FFFFFF), 0);
  EXPECT_EQ(cmds().size(), 1u);
}

// When the whole value does not fit, it is cut and ends with an ellipsis. A room too small for
// even the ellipsis gives an empty string, even for "ab", and a multi-byte character is never
// split.
TEST_F(Paint_Fixture, Fit_Text_End) {
  Text_Font font{Face::Sans, Spacing_Size::MD};
  int64_t room = renderer::text_size(&d.renderer, Face::Sans, "abc…", 16).width;
  EXPECT_EQ(fit_text_end(&d.ctx, font, "abcdef", room), "abc…");
  EXPECT_EQ(fit_text_end(&d.ctx, font, "abcdef", 1000), "abcdef");
  EXPECT_EQ(fit_text_end(&d.ctx, font, "abcdef", 1), "");
  EXPECT_EQ(fit_text_end(&d.ctx, font, "ab", 1), "");
  int64_t euro = renderer::text_size(&d.renderer, Face::Sans, "a€…", 16).width;
  EXPECT_EQ(fit_text_end(&d.ctx, font, "a€€€€€€€", euro), "a€…");
  // A value far longer than any row ends where a short one with the same
  // start ends, whatever multi-byte character the search lands in.
  for (const std::string unit : {"word ", "€", "e\u0301"}) {
    std::string longer;
    while (longer.size() < 300'000) longer += unit;
    const int64_t width = 300;
    EXPECT_EQ(fit_text_end(&d.ctx, font, longer, width), fit_text_end(&d.ctx, font, longer.substr(0, 600), width))
        << unit;
  }
}

// Boxes painting a fill each, to watch the tree walk.
void fill_paint(Box* box, const Painter& painter, Context*) {
  // Takes the low bits of the colour from the box's user pointer value, so each box's fill can be
  // identified in the command list.
  paint_fill(painter, box->element.bounds, 0xFF000000u | uint32_t(reinterpret_cast<uintptr_t>(box->user)), 0);
}
// Paints an opaque blue fill over the element's bounds after its children.
void post_paint(Element* e, const Painter& painter) { paint_fill(painter, e->bounds, 0xFF0000FF, 0); }

// Outer clips its children and has half opacity; inner is nested inside it with half opacity and a
// 3-unit paint offset, so its alpha multiplies to 0.25. away is arranged outside outer's clip, so
// neither its fill nor its post paint is recorded. The zero-opacity box is skipped together with
// its child, and so is the hidden box. That leaves the root background, outer and inner, and the
// frame's alpha and offset are restored after the walk.
TEST_F(Paint_Fixture, Tree_Walk_With_Opacity_And_Clips) {
  d.pass([&](Element* root) {
    Box* outer = box_make(root, "outer", {}, {Element_Flag::Clip_Children}, fill_paint, reinterpret_cast<void*>(1));
    outer->element.opacity = 0.5f;
    outer->element.control.layout = [](Element* e) {
      Rect b{100, 200, 100, 200};
      e->bounds = b;
      e->clip = b;
      Element* inner = e->children.head;
      element_arrange(inner, b);
      element_arrange(inner->node.next, Rect{300, 400, 300, 400});
    };
    Box* inner = box_make(&outer->element, "inner", {}, {}, fill_paint, reinterpret_cast<void*>(2));
    inner->element.opacity = 0.5f;
    inner->element.paint_offset[1] = 3;
    Box* away = box_make(&outer->element, "away", {}, {}, fill_paint, reinterpret_cast<void*>(3));
    away->element.control.paint_post = post_paint;
    Box* gone = box_make(root, "gone", {}, {}, fill_paint, reinterpret_cast<void*>(4));
    gone->element.opacity = 0;
    box_make(&gone->element, "gone-child", {}, {}, fill_paint, reinterpret_cast<void*>(5));
    box_make(root, "hidden", {}, {Element_Flag::Hidden}, fill_paint, reinterpret_cast<void*>(6));
  });
  const std::vector<Command>& c = d.paint();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].primary_color, d.ctx.theme.bg_app);  // the root's background
  EXPECT_EQ(c[0].width, 800);
  EXPECT_EQ(c[1].primary_color, 0xFF000001u);
  EXPECT_FLOAT_EQ(c[1].alpha, 0.5f);
  EXPECT_EQ(c[2].primary_color, 0xFF000002u);
  EXPECT_FLOAT_EQ(c[2].alpha, 0.25f);
  EXPECT_FLOAT_EQ(c[2].offset_y, 3);
  EXPECT_EQ(d.frame.alpha, 1.0f);
  EXPECT_EQ(d.frame.offset_y, 0.0f);
}

// With show_damage on, a first frame gives only the background command. A too-many-tiles frame
// adds a badge, whose text reports 1'500'000 pixels as 1.50 MPx and 2'250'000 ns as 2.25 ms. The
// badge background is bg_subtle with alpha 0xF2, placed at y 12.
TEST_F(Paint_Fixture, Damage_Badge_Describes_The_Last_Frame) {
  d.ctx.debug.show_damage = true;
  d.ctx.debug.last.renderer.full_raster_reason = renderer::Full_Raster_Reason::First_Frame;
  d.pass(nullptr);
  EXPECT_EQ(d.paint().size(), 1u);
  d.ctx.debug.last.renderer.full_raster_reason = renderer::Full_Raster_Reason::Too_Many_Tiles;
  d.ctx.debug.last.renderer.composed_pixels = 1'500'000;
  d.ctx.debug.last.renderer.compose_ns = 2'250'000;
  const std::vector<Command>& c = d.paint();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[3].text, "full · too many tiles · 1.50 MPx · compose 2.25 ms");
  EXPECT_EQ(c[1].primary_color, (d.ctx.theme.bg_subtle & 0xFFFFFFu) | 0xF2000000u);
  EXPECT_EQ(c[1].y, 12);
}

}  // namespace

namespace {

// The whole road: a pass, the paint layer into a renderer frame, and the
// frame end that rasterises it.
TEST(Paint_End_To_End, A_Painted_Pass_Reaches_The_Surface) {
  // A 64 by 32 driver and surface of the same size. begin binds the frame to the surface before
  // the pass and paint, and end rasterises the two commands: the background and the 8 by 8 white
  // mark.
  Driver d(Rect{0, 64, 0, 32});
  ASSERT_TRUE(d.fonts);
  d.ctx.theme.bg_app = 0xFF204060;
  std::unique_ptr<renderer::Surface> surface = renderer::surface_create(64, 32);
  ASSERT_TRUE(surface);
  renderer::begin(&d.renderer, &d.frame, surface.get());
  d.pass([&](Element* root) {
    box_make(root, "mark", {}, {}, [](Box* b, const Painter& p, Context*) {
      paint_fill(p, Rect{0, 8, 0, 8}, 0xFFFFFFFF, 0);
      (void)b;
    }, nullptr);
  });
  context_paint(&d.ctx, &d.frame);
  ASSERT_EQ(d.frame.prepared.commands.size(), 2u);
  EXPECT_TRUE(renderer::end(&d.renderer, &d.frame));
  // The first pixel lies in the mark; the bottom-right pixel, index 31 × 64 + 63, shows the
  // background.
  EXPECT_EQ(surface->pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(surface->pixels[31 * 64 + 63], 0xFF204060u);
}

}  // namespace
