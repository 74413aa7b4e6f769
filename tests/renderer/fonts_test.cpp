#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers.h"
#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "renderer/shaping.h"

namespace renderer {
namespace {

const std::vector<uint8_t>& dejavu() { return testing::fallback_font_bytes(); }

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_Options options = embedded_font_options();
    ASSERT_FALSE(dejavu().empty());
    options.fallbacks.push_back(dejavu());
    ASSERT_TRUE(context_init(&ctx, options));
  }
  Context ctx;
};

TEST(EmbeddedFonts, AreTheSixTrueTypeFiles) {
  const Embedded_Fonts& f = embedded_fonts();
  for (auto bytes : {f.sans, f.sans_bold, f.mono, f.sans_italic, f.sans_bold_italic, f.mono_bold}) {
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
  }
}

struct Metrics_Case {
  Face face;
  float size;
  int64_t ascent, line_h;
  float cap_height;
};

TEST_F(Fonts, MetricsOfTheEmbeddedFaces) {
  const Metrics_Case cases[] = {
      {Face::Sans, 16, 17, 21, 11.168f},     {Face::Sans_Bold, 16, 17, 21, 11.168f},
      {Face::Mono, 14, 15, 19, 9.772f},      {Face::Heading, 20, 21, 26, 13.96f},
      {Face::Title, 32, 33, 42, 22.336f},    {Face::Caption, 13, 14, 17, 9.074f},
      {Face::Sans_Italic, 16, 17, 21, 11.168f}, {Face::Mono_Bold, 14, 15, 19, 9.772f},
  };
  for (const Metrics_Case& c : cases) {
    const Font& font = ctx.fonts[size_t(c.face)];
    ASSERT_TRUE(font.ready) << int(c.face);
    EXPECT_EQ(font.size, c.size);
    EXPECT_EQ(font.ascent, c.ascent) << int(c.face);
    EXPECT_EQ(font.line_h, c.line_h) << int(c.face);
    EXPECT_NEAR(font.cap_height, c.cap_height, 1e-3) << int(c.face);
  }
  EXPECT_FALSE(ctx.fonts[size_t(Face::Icons)].ready);
  EXPECT_TRUE(ctx.fallbacks[size_t(Face::Icons)].empty());
  EXPECT_EQ(ctx.fallbacks[size_t(Face::Sans)].size(), 1u);
}

TEST_F(Fonts, ItalicFacesUseTheirFilesWithoutSlantFallbacksAreSlanted) {
  EXPECT_FALSE(ctx.fonts[size_t(Face::Sans_Italic)].synthetic_oblique);
  EXPECT_FALSE(ctx.fonts[size_t(Face::Sans_Bold_Italic)].synthetic_oblique);
  EXPECT_TRUE(ctx.fallbacks[size_t(Face::Sans_Italic)][0].synthetic_oblique);
  EXPECT_FALSE(ctx.fallbacks[size_t(Face::Sans)][0].synthetic_oblique);
}

TEST(ContextInit, WithoutItalicFilesTheItalicFacesAreSlantedSans) {
  Renderer_Options options = embedded_font_options();
  options.sans_italic = {};
  options.sans_bold_italic = {};
  options.mono_bold = {};
  options.thread_count = 4;
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));
  EXPECT_TRUE(ctx.fonts[size_t(Face::Sans_Italic)].synthetic_oblique);
  EXPECT_TRUE(ctx.fonts[size_t(Face::Sans_Bold_Italic)].synthetic_oblique);
  EXPECT_FALSE(ctx.fonts[size_t(Face::Mono_Bold)].synthetic_oblique);
  EXPECT_TRUE(ctx.fonts[size_t(Face::Mono_Bold)].ready);
  EXPECT_EQ(ctx.thread_count, 4);
  EXPECT_EQ(ctx.scale, 1);
}

TEST(ContextInit, FailsWithoutARequiredFileOrWithABrokenFace) {
  {
    Renderer_Options options = embedded_font_options();
    options.mono = {};
    options.thread_count = 4;
    Context ctx;
    EXPECT_FALSE(context_init(&ctx, options));
    EXPECT_EQ(ctx.scale, 1);  // set before anything can fail
    EXPECT_EQ(ctx.thread_count, 4);
  }
  {
    static const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    Renderer_Options options = embedded_font_options();
    options.sans_italic = junk;
    Context ctx;
    EXPECT_FALSE(context_init(&ctx, options));
    for (const Font& font : ctx.fonts) EXPECT_FALSE(font.ready);  // destroyed again
    EXPECT_EQ(ctx.scale, 0);
  }
  {
    // A fallback that does not load is skipped.
    static const uint8_t junk[] = {0, 1, 0, 0, 9, 9};
    Renderer_Options options = embedded_font_options();
    options.fallbacks.push_back(junk);
    options.sizes[size_t(Face::Sans)] = 18;
    Context ctx;
    ASSERT_TRUE(context_init(&ctx, options));
    EXPECT_TRUE(ctx.fallbacks[size_t(Face::Sans)].empty());
    EXPECT_EQ(ctx.fonts[size_t(Face::Sans)].size, 18);
  }
}

TEST_F(Fonts, FontForQuantisesToQuarterPixels) {
  Font* base = &ctx.fonts[size_t(Face::Sans)];
  EXPECT_EQ(font_for(&ctx, Face::Sans, 16.0f).font, base);
  EXPECT_EQ(font_for(&ctx, Face::Sans, 16.1f).font, base);
  EXPECT_EQ(font_for(&ctx, Face::Sans, 0.1f).font, base);
  EXPECT_EQ(font_for(&ctx, Face::Sans, -3).font, base);
  const Font_Choice sized = font_for(&ctx, Face::Sans, 16.2f);
  EXPECT_NE(sized.font, base);
  EXPECT_EQ(sized.font->size, 16.25f);
  EXPECT_TRUE(sized.font->borrows_face);
  EXPECT_EQ(sized.fallbacks.size(), 1u);
  EXPECT_EQ(sized.fallbacks[0].size, 16.25f);
  EXPECT_EQ(font_for(&ctx, Face::Sans, 16.25f).font, sized.font);  // cached
  EXPECT_EQ(ctx.sized.size(), 1u);
}

TEST_F(Fonts, SizedCacheIsEmptiedWholeWhenFull) {
  for (int i = 0; i < 64; ++i) font_for(&ctx, Face::Mono, 20.0f + float(i));
  EXPECT_EQ(ctx.sized.size(), 64u);
  font_for(&ctx, Face::Mono, 20.0f);  // a hit changes nothing
  EXPECT_EQ(ctx.sized.size(), 64u);
  const Font_Choice c = font_for(&ctx, Face::Mono, 100.0f);
  EXPECT_EQ(ctx.sized.size(), 1u);
  EXPECT_EQ(c.font->size, 100.0f);
}

TEST_F(Fonts, TextSizeCacheIsEmptiedWholeWhenFull) {
  const size_t full = text_size_cache_limit;
  std::vector<std::string> texts;
  // Not all ASCII, so each text is measured and kept whole, not by its words.
  for (size_t i = 0; i <= full; ++i) texts.push_back("\xc3\xa9" + std::to_string(i));
  for (size_t i = 0; i < full; ++i) text_size(&ctx, Face::Sans, texts[i], 16);
  EXPECT_EQ(ctx.text_sizes.size(), full);
  text_size(&ctx, Face::Sans, texts[0], 16);
  EXPECT_EQ(ctx.text_sizes.size(), full);
  text_size(&ctx, Face::Sans, texts[full], 16);
  EXPECT_EQ(ctx.text_sizes.size(), 1u);
}

TEST_F(Fonts, TextSizeOfKnownTexts) {
  EXPECT_EQ(text_size(&ctx, Face::Sans, "", 16).width, 0);
  EXPECT_EQ(text_size(&ctx, Face::Sans, "", 16).height, 21);
  const Text_Size hello = text_size(&ctx, Face::Sans, "Hello, world", 16);
  EXPECT_EQ(hello.height, 21);
  EXPECT_EQ(hello.width, int64_t(std::ceil(run_advance(ctx.fonts[0], "Hello, world"))));
  EXPECT_GT(hello.width, 80);
  EXPECT_LT(hello.width, 100);
  // Mono: every character is 600 units.
  EXPECT_EQ(text_size(&ctx, Face::Mono, "abcdefghij", 14).width, 84);
  EXPECT_EQ(text_size(&ctx, Face::Mono, "abcdefghij", 20).width, 120);
  EXPECT_EQ(text_size(&ctx, Face::Icons, "abc", 20).width, 0);
  EXPECT_EQ(text_size(&ctx, Face::Icons, "abc", 20).height, 0);
  EXPECT_EQ(text_size(nullptr, Face::Sans, "abc", 16).width, 0);
}

// A text of ASCII is measured as its parts between the characters no
// lookup of the font touches, each shaped apart. That is only right if
// nothing shaped on one side of such a character reaches the other: every
// such character between every pair of ASCII characters, and texts made at
// random, measure as one whole shaping of them does, to the font unit (the
// size is the font's units per em).
TEST_F(Fonts, TextsOfAsciiMeasureAsOneWholeShaping) {
  std::string printable;
  for (char c = 0x20; c < 0x7F; ++c) printable += c;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed](size_t n) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return size_t(seed % n);
  };
  for (Face face : {Face::Sans, Face::Sans_Bold, Face::Sans_Italic, Face::Sans_Bold_Italic, Face::Mono,
                    Face::Mono_Bold}) {
    SCOPED_TRACE(int(face));
    const float size = float(ctx.fonts[size_t(face)].units_per_em);
    const Font& font = *font_for(&ctx, face, size).font;
    const Context::Ascii_Units& ascii = ascii_units_of(&ctx, face, font);
    std::string alone;
    for (char c : printable)
      if (ascii.alone[size_t(c)]) alone += c;
    // The space, at least, must be among them, or nothing is measured apart.
    ASSERT_NE(alone.find(' '), std::string::npos);
    auto expect_whole = [&](const std::string& text) {
      ASSERT_EQ(text_size(&ctx, face, text, size).width, int64_t(std::ceil(run_advance(font, text)))) << text;
    };
    for (char c : alone) {
      SCOPED_TRACE(std::string(1, c));
      std::string triples;
      for (char x : printable) {
        for (char y : printable) triples += {x, c, y};
        if (triples.size() > 3000 || x == printable.back()) {
          expect_whole(triples);
          triples.clear();
        }
      }
    }
    const std::string mixed = alone + alone + "abcdefghijklmnopqrstuvwxyzTVWAYLfiflffi.,;:-'\"()0123456789";
    for (int k = 0; k < 2000; ++k) {
      std::string text;
      for (size_t n = 1 + next(40); n > 0; --n) {
        const std::string& pool = next(3) == 0 ? printable : mixed;
        text += pool[next(pool.size())];
      }
      expect_whole(text);
    }
  }
}

// The widths at the ends of words are those of the starts of the text that
// end there, up to the first wider than the limit; other texts are left to
// text_size.
TEST_F(Fonts, WordWidthsAreThoseOfTheTextsStarts) {
  struct Case {
    std::string text;
    int64_t limit;
    std::vector<int64_t> ends;  // none: not measured by words
  };
  const std::vector<Case> cases = {
      {"Fix the session refresh 1234", 1000, {3, 7, 15, 23, 28}},
      {"Fix the session refresh 1234", 0, {3}},
      {"  two  spaces ", 1000, {5, 13}},
      {"one", 1000, {}},
      {"caf\xc3\xa9 au lait", 1000, {}},
      {"a\tb c", 1000, {}},
  };
  std::vector<Word_End> ends;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const bool measured = text_word_widths(&ctx, Face::Sans, c.text, 16, c.limit, &ends);
    EXPECT_EQ(measured, !c.ends.empty());
    std::vector<int64_t> at;
    for (const Word_End& w : ends) {
      at.push_back(w.end);
      EXPECT_EQ(w.width, text_size(&ctx, Face::Sans, std::string_view(c.text).substr(0, size_t(w.end)), 16).width);
    }
    EXPECT_EQ(at, c.ends);
  }
}

TEST_F(Fonts, CaretStops) {
  std::vector<Caret_Stop> stops;
  text_stops(&ctx, Face::Mono, "ab", &stops, 14);
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0].offset, 0);
  EXPECT_EQ(stops[0].x, 0);
  EXPECT_EQ(stops[1].offset, 1);
  EXPECT_FLOAT_EQ(stops[1].x, 8.4f);
  EXPECT_EQ(stops[2].offset, 2);
  EXPECT_FLOAT_EQ(stops[2].x, 16.8f);

  text_stops(&ctx, Face::Mono, "a\xc3\xa9z", &stops, 14);  // a, e-acute (2 bytes), z
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[1].offset, 1);
  EXPECT_EQ(stops[2].offset, 3);  // no stop inside the two-byte character
  EXPECT_EQ(stops[3].offset, 4);
  EXPECT_FLOAT_EQ(stops[3].x, 25.2f);

  text_stops(&ctx, Face::Sans, "", &stops, 16);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].offset, 0);
  text_stops(&ctx, Face::Icons, "abc", &stops, 16);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].offset, 3);
  text_stops(nullptr, Face::Sans, "abc", &stops, 16);
  EXPECT_TRUE(stops.empty());
}

TEST_F(Fonts, CaretStopsEndAtTheMeasuredWidth) {
  std::vector<Caret_Stop> stops;
  const std::string text = "Varnel \xe2\x98\x85 tasks";  // a star only the fallback has
  text_stops(&ctx, Face::Sans, text, &stops, 16);
  ASSERT_GE(stops.size(), 3u);
  EXPECT_EQ(stops.back().offset, int64_t(text.size()));
  EXPECT_EQ(int64_t(std::ceil(stops.back().x)), text_size(&ctx, Face::Sans, text, 16).width);
  for (size_t i = 1; i < stops.size(); ++i) EXPECT_GT(stops[i].offset, stops[i - 1].offset);
}

// A line of hundreds of kilobytes of ASCII has the caret stops one whole
// shaping of it gives, to the bit, while HarfBuzz is given its words once
// each rather than all of it: a body of one line of megabytes took seconds
// to open. Words that never repeat are shaped in long pieces, not one call
// each.
TEST_F(Fonts, LongAsciiLinesStopAsOneWholeShapingAndShapeEachWordOnce) {
  static const char* vocabulary[] = {"the",    "office", "affine", "fifty", "Wave",   "AVATAR", "401",
                                     "(token)", "x--y",   "f.i.",   "T.V.",  "refresh", "\"q\"",  "1,234.5"};
  auto words = [](size_t bytes, bool repeating) {
    std::string text;
    for (size_t k = 0; text.size() < bytes; ++k) {
      if (!text.empty()) text += k % 11 == 0 ? "  " : " ";
      if (repeating) {
        text += vocabulary[(k * 7 + k / 3) % std::size(vocabulary)];
      } else {
        for (size_t n = k + 1; n > 0; n /= 20) text += char('a' + n % 20);  // no two alike
      }
    }
    return text;
  };
  struct Case {
    const char* name;
    Face face;
    std::string text;
    bool repeating;
  };
  const Case cases[] = {
      {"words, sans", Face::Sans, words(300'000, true), true},
      {"words, bold", Face::Sans_Bold, words(300'000, true), true},
      {"words, mono", Face::Mono, words(300'000, true), true},
      {"words that never repeat", Face::Sans, words(300'000, false), false},
      {"a space first and last", Face::Sans, " " + words(100'000, true) + " ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float size = 15;
    const Font& font = *font_for(&ctx, c.face, size).font;
    std::vector<Caret_Stop> expected;
    const double k = double(font.size) / double(font.units_per_em);
    double p = 0;
    shape_pieces(font, c.text, nullptr, [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos,
                                            unsigned count) {
      for (unsigned i = 0; i < count; ++i) {
        const int64_t at = int64_t(info[i].cluster);
        if (pos[i].x_advance != 0 && (expected.empty() || at > expected.back().offset))
          expected.push_back({at, float(p)});
        p += double(pos[i].x_advance) * k;
      }
    });
    expected.push_back({int64_t(c.text.size()), float(p)});
    const Shape_Stats before = ctx.shaping;
    std::vector<Caret_Stop> stops;
    text_stops(&ctx, c.face, c.text, &stops, size);
    const int64_t calls = ctx.shaping.calls - before.calls, bytes = ctx.shaping.bytes - before.bytes;
    ASSERT_EQ(stops.size(), expected.size());
    for (size_t i = 0; i < stops.size(); ++i) {
      ASSERT_EQ(stops[i].offset, expected[i].offset) << i;
      ASSERT_EQ(stops[i].x, expected[i].x) << i;
    }
    if (c.repeating)
      EXPECT_LE(bytes, 40'000) << "shaped " << bytes << " bytes of " << c.text.size();
    else
      EXPECT_LE(calls, int64_t(c.text.size()) / 4096) << "shaped in " << calls << " calls";
  }
}

struct Runs_Case {
  const char* name;
  std::string text;
  std::vector<int64_t> bounds;  // start of each run, then the end
  std::vector<bool> fallback;   // per run: drawn by the fallback
};

TEST_F(Fonts, TextRunsSplitByCoverage) {
  const Runs_Case cases[] = {
      {"latin", "plain text", {0, 10}, {false}},
      {"star", "a\xe2\x98\x85" "b", {0, 1, 4, 5}, {false, true, false}},
      {"combining accent stays with its base", "x\xe2\x98\x85\xcc\x81y", {0, 1, 6, 7}, {false, true, false}},
      // U+4E00 is in no font here: it stays with the primary font, in its own
      // run only because the neighbours use the fallback.
      {"uncovered", "\xe2\x98\x85\xe4\xb8\x80\xe2\x98\x85", {0, 3, 6, 9}, {true, false, true}},
      {"zero-width joiner continues", "\xe2\x98\x85\xe2\x80\x8d" "a", {0, 6, 7}, {true, false}},
      {"invalid byte", "a\xff" "b", {0, 3}, {false}},
  };
  Font* primary = &ctx.fonts[size_t(Face::Sans)];
  for (const Runs_Case& c : cases) {
    const std::vector<Text_Run> runs = text_runs(&ctx, Face::Sans, c.text, 16);
    ASSERT_EQ(runs.size() + 1, c.bounds.size()) << c.name;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].start, c.bounds[i]) << c.name;
      EXPECT_EQ(runs[i].end, c.bounds[i + 1]) << c.name;
      EXPECT_EQ(runs[i].font != primary, c.fallback[i]) << c.name << " run " << i;
    }
  }
  EXPECT_EQ(text_runs(&ctx, Face::Sans, "", 16).size(), 1u);
}

const std::vector<uint8_t>& dejavu_bold() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

// Fonts found as text meets what the embedded ones lack: the finder is asked
// once per code point, its answer draws the code point even where a font
// found before has it too, a new font joins every face and the sized fonts
// made before, and a code point no font has is not asked about again.
TEST(TextRuns, FallbacksFoundAsTheTextNeedsThem) {
  ASSERT_FALSE(dejavu_bold().empty());
  std::vector<uint32_t> asked;
  Renderer_Options options = embedded_font_options();
  options.find_fallback = [&asked](uint32_t code_point) -> Font_File {
    asked.push_back(code_point);
    if (code_point == 0x4E00) return {};
    if (code_point >= 0x0590 && code_point < 0x0600) return {dejavu_bold(), 0};  // the user's Hebrew font
    return {dejavu(), 0};
  };
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));

  const Font_Choice sized_before = font_for(&ctx, Face::Sans, 16.25f);
  EXPECT_TRUE(sized_before.fallbacks.empty());
  struct Case {
    const char* name;
    const char* text;
    std::vector<uint32_t> asked;  // asked about by this text
    std::vector<int> fonts;       // per run: -1 the primary font, else the place in the fallbacks
  } cases[] = {
      {"covered by the embedded font", "plain text", {}, {-1}},
      {"a star", "a\xe2\x98\x85" "b", {0x2605}, {-1, 0, -1}},
      {"the same star again", "\xe2\x98\x85\xe2\x98\x85", {}, {0}},
      {"Hebrew, which the star's font has too", "\xd7\x90\xd7\x91", {0x05D0, 0x05D1}, {1}},
      {"a sign the star's font has", "\xe2\x98\x86", {0x2606}, {0}},
      {"an ideograph no font has", "\xe4\xb8\x80", {0x4E00}, {-1}},
      {"and again", "\xe4\xb8\x80", {}, {-1}},
      {"a tab", "a\tb", {}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    const std::vector<Text_Run> runs = text_runs(&ctx, Face::Sans, c.text, 16);
    EXPECT_EQ(asked, c.asked);
    const Font_Choice now = font_for(&ctx, Face::Sans, 16);
    std::vector<int> fonts;
    for (const Text_Run& run : runs)
      fonts.push_back(run.font == now.font ? -1 : int(run.font - now.fallbacks.data()));
    EXPECT_EQ(fonts, c.fonts);
  }
  EXPECT_EQ(ctx.fallbacks[size_t(Face::Sans)].size(), 2u);
  EXPECT_EQ(ctx.fallbacks[size_t(Face::Mono_Bold)].size(), 2u);
  EXPECT_TRUE(ctx.fallbacks[size_t(Face::Icons)].empty());
  EXPECT_TRUE(ctx.fallbacks[size_t(Face::Sans_Italic)][0].synthetic_oblique);
  const Font_Choice sized_after = font_for(&ctx, Face::Sans, 16.25f);
  EXPECT_EQ(sized_after.font, sized_before.font);
  ASSERT_EQ(sized_after.fallbacks.size(), 2u);
  EXPECT_EQ(sized_after.fallbacks[0].size, 16.25f);
  // A font found is measured as the same font given from the start.
  Renderer_Options fixed = embedded_font_options();
  fixed.fallbacks.push_back(dejavu());
  Context fixed_ctx;
  ASSERT_TRUE(context_init(&fixed_ctx, fixed));
  for (const char* text : {"a\xe2\x98\x85" "b", "x\ty"})
    EXPECT_EQ(text_size(&ctx, Face::Sans, text, 16).width, text_size(&fixed_ctx, Face::Sans, text, 16).width);
}

// A skin tone whose emoji's font lacks it adds nothing after the emoji; the
// text around it keeps its offsets.
TEST(TextRuns, ASkinToneTheFontLacksIsNotABox) {
  Renderer_Options options = embedded_font_options();
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));
  const std::string tone = "\xf0\x9f\x8f\xbd";  // U+1F3FD
  EXPECT_EQ(text_size(&ctx, Face::Sans, "a" + tone + "b", 16).width, text_size(&ctx, Face::Sans, "ab", 16).width);
  EXPECT_EQ(text_size(&ctx, Face::Sans, "a" + tone + tone, 16).width, text_size(&ctx, Face::Sans, "a", 16).width);
  std::vector<Caret_Stop> stops;
  text_stops(&ctx, Face::Sans, "a" + tone + "b", &stops, 16);
  ASSERT_FALSE(stops.empty());
  EXPECT_EQ(stops.back().offset, 6);
  // The bytes U+1F3C0..U+1F3FA share the skin tones' first three: they stay.
  const std::string ball = "\xf0\x9f\x8f\x80";  // U+1F3C0, which the font lacks too
  EXPECT_GT(text_size(&ctx, Face::Sans, "a" + ball + "b", 16).width, text_size(&ctx, Face::Sans, "ab", 16).width);
}

// No font has a glyph for a tab: a tab in a line is drawn and measured as a
// space, and asks for no font.
TEST(TextRuns, ATabIsASpace) {
  Renderer_Options options = embedded_font_options();
  int asked = 0;
  options.find_fallback = [&asked](uint32_t) -> Font_File {
    ++asked;
    return {};
  };
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));
  for (Face face : {Face::Sans, Face::Mono, Face::Title}) {
    EXPECT_EQ(text_size(&ctx, face, "Fix\tlogin", 16).width, text_size(&ctx, face, "Fix login", 16).width);
    EXPECT_EQ(text_runs(&ctx, face, "\ta\t", 16).size(), 1u);
  }
  EXPECT_EQ(asked, 0);
}

TEST(TextRuns, EmojiModifierAndCombiningMarkContinueTheRun) {
  // The fallback (DejaVu) has the combining acute but IBM Plex Sans has e:
  // e + U+0301 stays one run of the primary font even so.
  Renderer_Options options = embedded_font_options();
  options.fallbacks.push_back(dejavu());
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));
  const auto runs = text_runs(&ctx, Face::Mono, "e\xcc\x81", 14);
  ASSERT_EQ(runs.size(), 1u);
  const auto emoji = text_runs(&ctx, Face::Sans, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 16);
  ASSERT_EQ(emoji.size(), 1u);
}

TEST(GraphemeExtend, KnownMembers) {
  EXPECT_TRUE(is_grapheme_extend(0x0301));
  EXPECT_TRUE(is_grapheme_extend(0x200C));
  EXPECT_TRUE(is_grapheme_extend(0xFE0F));   // variation selector
  EXPECT_TRUE(is_grapheme_extend(0xE0061));  // tag
  EXPECT_TRUE(is_grapheme_extend(0x09BE));
  EXPECT_FALSE(is_grapheme_extend('a'));
  EXPECT_FALSE(is_grapheme_extend(0x200D));
  EXPECT_FALSE(is_grapheme_extend(0x1F3FB));
}

TEST(Utf8Decode, InvalidBytesCountAsOne) {
  EXPECT_EQ(utf8_decode("\xc3\xa9", 0).code_point, 0xE9u);
  EXPECT_EQ(utf8_decode("\xc3\xa9", 0).length, 2);
  EXPECT_EQ(utf8_decode("\xc3", 0).code_point, 0xFFFDu);
  EXPECT_EQ(utf8_decode("\xc0\x80", 0).length, 1);  // overlong
  EXPECT_EQ(utf8_decode("\xed\xa0\x80", 0).length, 1);  // surrogate
  EXPECT_EQ(utf8_decode("\xf0\x9f\x91\x8d", 0).code_point, 0x1F44Du);
}

}  // namespace
}  // namespace renderer
