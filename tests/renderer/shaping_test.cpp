// Shaping in bounded pieces: a long run gives the glyphs of one whole shaping
// in either direction, and an overlong cluster is shaped a bounded piece at a
// time.
#include "renderer/shaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "renderer/embedded_fonts.h"

namespace renderer {
namespace {

struct Glyph {
  uint32_t id = 0, cluster = 0;
  int32_t x_advance = 0, x_offset = 0, y_offset = 0;
  bool operator==(const Glyph&) const = default;
};

void add(std::vector<Glyph>* out, const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    out->push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
}

// The reference: the whole text in one shaping, as HarfBuzz guesses it.
std::vector<Glyph> shaped_whole(const Font& font, std::string_view text) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.hb_font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  std::vector<Glyph> out;
  add(&out, info, hb_buffer_get_glyph_positions(buffer, nullptr), count);
  hb_buffer_destroy(buffer);
  return out;
}

std::vector<Glyph> shaped_in_pieces(const Font& font, std::string_view text, Shape_Stats* stats) {
  std::vector<Glyph> out;
  EXPECT_TRUE(shape_pieces(font, text, stats, [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos,
                                                  unsigned count) { add(&out, info, pos, count); }));
  return out;
}

std::string repeated(std::string_view unit, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

class Shaping : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_Options options = embedded_font_options();
    ASSERT_FALSE(testing::fallback_font_bytes().empty());
    options.fallbacks.push_back(testing::fallback_font_bytes());
    ASSERT_TRUE(context_init(&ctx, options));
  }
  const Font& sans() { return *font_for(&ctx, Face::Sans, 16).font; }
  const Font& fallback() { return font_for(&ctx, Face::Sans, 16).fallbacks[0]; }
  Context ctx;
};

struct Long_Case {
  const char* name;
  std::string text;
  bool fallback;  // shaped with the fallback font (Hebrew)
};

TEST_F(Shaping, LongRunsGetTheGlyphsOfOneWholeShaping) {
  const size_t bytes = size_t(3.5 * double(shape_window_bytes));
  const Long_Case cases[] = {
      {"prose with kerning", repeated("AVATAR Type. To WAVE, \"Yo\" Vo LT fi ffl 1234 Wa. ", bytes), false},
      {"one long word", repeated("abcdefghijklmnopqrstuvwxyz", bytes), false},
      {"words of kerned pairs only", repeated("AVAVAVATAVAWAVAVAVAYA ", bytes), false},
      {"accents, precomposed and combining", repeated("Cafe\xcc\x81 na\xc3\xafve re\xcc\x81sume\xcc\x81 ", bytes), false},
      {"right to left", repeated("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d, ", bytes), true},
      {"left to right with Hebrew inside",
       repeated("abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def ", bytes), true},
  };
  for (const Long_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Font& font = c.fallback ? fallback() : sans();
    Shape_Stats stats;
    const std::vector<Glyph> pieces = shaped_in_pieces(font, c.text, &stats);
    EXPECT_EQ(pieces, shaped_whole(font, c.text));
    EXPECT_GE(stats.calls, 4);
    EXPECT_LE(stats.largest, shape_window_bytes);
    EXPECT_LT(stats.bytes, int64_t(c.text.size()) * 11 / 10);  // each byte shaped about once
  }
}

TEST_F(Shaping, AShortRunIsOneCall) {
  Shape_Stats stats;
  const std::string text = "Hello, w\xc3\xb6rld";
  EXPECT_EQ(shaped_in_pieces(sans(), text, &stats), shaped_whole(sans(), text));
  EXPECT_EQ(stats.calls, 1);
  EXPECT_EQ(stats.bytes, int64_t(text.size()));
  stats = {};
  EXPECT_TRUE(shaped_in_pieces(sans(), "", &stats).empty());
  EXPECT_EQ(stats.calls, 0);
}

// A letter with thousands of combining marks: every mark is shaped once, in
// pieces of at most the cluster limit, and the marks stack on the letter.
TEST_F(Shaping, AnOverlongClusterIsShapedInBoundedPieces) {
  const int64_t marks = 5000;
  std::string text = "a";
  for (int64_t i = 0; i < marks; ++i) text += "\xcc\x81";  // U+0301, two bytes
  Shape_Stats stats;
  int64_t advance = 0;
  for (const Glyph& g : shaped_in_pieces(sans(), text, &stats)) advance += g.x_advance;
  EXPECT_EQ(stats.bytes, int64_t(text.size()));
  EXPECT_LE(stats.largest, 1 + 2 * shape_cluster_limit);
  EXPECT_EQ(stats.calls, (marks + shape_cluster_limit - 1) / shape_cluster_limit);
  const std::vector<Glyph> accented = shaped_whole(sans(), "a\xcc\x81");
  ASSERT_EQ(accented.size(), 1u);  // composed into one glyph
  EXPECT_EQ(advance, accented[0].x_advance);

  // Spacing marks and joiners count as joined too; a new letter starts over.
  std::string mixed;
  for (int i = 0; i < 3; ++i) {
    mixed += "\xe0\xa4\x95";  // Devanagari KA
    for (int k = 0; k < 40; ++k) mixed += k % 2 ? "\xe0\xa4\xbe" : "\xe2\x80\x8d";  // sign AA, ZWJ
  }
  stats = {};
  shaped_in_pieces(fallback(), mixed, &stats);
  EXPECT_EQ(stats.calls, 4);  // a cut at each letter's 33rd joined code point
  EXPECT_EQ(stats.bytes, int64_t(mixed.size()));
}

// Warming ahead is caches only: a context warmed first measures every face
// as a fresh one does, and has counted none of its own shaping.
TEST_F(Shaping, WarmingChangesNoMeasureAndCountsNothing) {
  Context fresh;
  Renderer_Options options = embedded_font_options();
  options.fallbacks.push_back(testing::fallback_font_bytes());
  ASSERT_TRUE(context_init(&fresh, options));
  shaping_warm(&ctx);
  EXPECT_EQ(ctx.shaping.calls, 0);
  EXPECT_EQ(ctx.shaping.bytes, 0);
  const std::string text = "Welcome, Cafe\xcc\x81 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12";
  for (int face = 0; face < face_count; ++face) {
    SCOPED_TRACE(face);
    for (float size : {11.0f, 16.0f, 26.5f}) {
      const Text_Size warmed = text_size(&ctx, Face(face), text, size);
      const Text_Size cold = text_size(&fresh, Face(face), text, size);
      EXPECT_EQ(warmed.width, cold.width);
      EXPECT_EQ(warmed.height, cold.height);
    }
  }
  EXPECT_EQ(ctx.shaping.calls, fresh.shaping.calls);
  context_destroy(&fresh);
}

TEST(JoinsCluster, MarksJoinersAndModifiers) {
  for (uint32_t cp : {0x0301u, 0x0903u, 0x093Eu, 0x200Du, 0x200Cu, 0xFE0Fu, 0x1F3FBu})
    EXPECT_TRUE(joins_cluster(cp)) << cp;
  for (uint32_t cp : {uint32_t('a'), 0x20u, 0x0915u, 0x05D0u, 0xFFFDu, 0x1F44Du})
    EXPECT_FALSE(joins_cluster(cp)) << cp;
}

}  // namespace
}  // namespace renderer
