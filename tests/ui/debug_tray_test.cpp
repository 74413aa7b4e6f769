// The debug tray: its rectangle, the frame history and graph scale, the mode
// and badge texts, the frame log and its refusal to write through planted
// links, and the forced full raster on a real renderer.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "renderer/surface.h"
#include "ui/debug.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using renderer::Full_Raster_Reason;
using renderer::Renderer_Result;
using ui::Rect;
using ui_test::Driver;

// Tests the debug tray: where it sits for a given viewport, that it is built only while open and
// catches presses inside it, its frame-time history ring and graph scale, the mode and badge texts
// for each raster reason, and the frame log file. The log tests run in a temporary XDG_RUNTIME_DIR
// and check that the file is created 0600, restarted on each switch-on and never opened through a
// planted symbolic or hard link. The last tests drive a real renderer, check the forced full
// raster and check that the tray stays the topmost child above open overlays.
TEST(Debug_Tray, Bounds_For_The_Viewport) {
  struct Case {
    Rect viewport, want;
  };
  // Rects are {l, r, t, b}: the tray is 360 wide with a 12 px margin, so for 800x600 it runs from
  // 788 - 360 = 428 to 788 and from 12 to 588, and a 300 wide viewport still gets the full 360
  // width from l = 12.
  const Case cases[] = {
      {{0, 800, 0, 600}, {428, 788, 12, 588}},
      {{0, 300, 0, 200}, {12, 372, 12, 188}},
      {{0, 1200, 0, 1000}, {828, 1188, 306, 988}},  // at most 682 high
  };
  // In the third case the height is capped at 682, so the top is 988 - 682 = 306.
  for (const Case& c : cases) EXPECT_EQ(ui::debug_tray_bounds(c.viewport), c.want);
}

TEST(Debug_Tray, Built_Only_While_Open_And_Takes_Every_Press_Inside) {
  Driver d;
  // A pass with no build function still runs the context's own building, which is where the tray
  // would appear.
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.debug.tray_bounds, Rect{});
  EXPECT_EQ(d.element({"__debug-tray"}), nullptr);
  d.ctx.debug.open = true;
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.debug.tray_bounds, (Rect{428, 788, 12, 588}));
  ui::Element* tray = d.element({"__debug-tray"});
  ASSERT_NE(tray, nullptr);
  // A point just inside the tray's bottom right corner resolves to the tray or one of its
  // descendants.
  EXPECT_TRUE(ui::element_within(ui::element_at_point(d.ctx.root, 780, 580), tray));
  // Eight pixels left of the tray's left edge at 428, the press falls through to the root.
  EXPECT_EQ(ui::element_at_point(d.ctx.root, 420, 580), d.ctx.root);
  // Its check boxes are bound to the switches.
  ui::Element* bounds = d.element({"__debug-tray", "content", "bounds"});
  ASSERT_NE(bounds, nullptr);
  // The click is only queued here; the next pass delivers it, and that pass also builds the tray
  // again with the new switch state.
  d.click(bounds->bounds.l + 4, (bounds->bounds.t + bounds->bounds.b) / 2);
  d.pass(nullptr);
  EXPECT_TRUE(d.ctx.debug.show_bounds);
  // Closing the tray clears its recorded bounds on the next pass.
  d.ctx.debug.open = false;
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.debug.tray_bounds, Rect{});
}

// Completes one frame with a total of total_ms by putting it all into ui_ms and zeroing paint_ms;
// no renderer frame is passed.
void finish_frame(Driver& d, float total_ms) {
  d.ctx.debug.last.ui_ms = total_ms;
  d.ctx.debug.last.paint_ms = 0;
  ui::debug_frame_after_present(&d.ctx, {nullptr, 0, 800, 600, 1});
}

TEST(Debug_Tray, History_Keeps_The_Last_120_Frames_Unless_Frozen) {
  Driver d;
  // After 130 frames the ring of 120 has wrapped once: head = 130 % 120 = 10, and the oldest kept
  // value, 11, sits at the head.
  for (int i = 1; i <= 130; ++i) finish_frame(d, float(i));
  const ui::Debug_Overlay& o = d.ctx.debug;
  EXPECT_EQ(o.history_count, 120);
  EXPECT_EQ(o.history_head, 10);
  // Walking from the head visits frames 11 to 130 in order, oldest first.
  for (int j = 0; j < 120; ++j) EXPECT_EQ(o.history[(o.history_head + j) % 120], float(11 + j));
  d.ctx.debug.freeze_history = true;
  // While frozen, the ring's head and slots do not move; slot 9 still holds the newest value
  // written before freezing.
  finish_frame(d, 999);
  EXPECT_EQ(o.history_head, 10);
  EXPECT_EQ(o.history[9], 130.0f);
  EXPECT_FLOAT_EQ(o.last.total_ms, 999);  // the statistics still follow
}

TEST(Debug_Tray, Graph_Top_And_Bar_Colours) {
  struct Case {
    std::vector<float> frames;
    float top;
    const char* label;
  };
  // The graph top is checked both as a number and as the glyph text painted in the tray, to one
  // decimal: 40.25 is shown as "40.2".
  const Case cases[] = {{{35, 20, 35}, 40.25f, "40.2"}, {{10, 10}, 33.333332f, "33.3"}};
  for (const Case& c : cases) {
    Driver d;
    for (float f : c.frames) finish_frame(d, f);
    EXPECT_FLOAT_EQ(ui::debug_graph_top(d.ctx.debug), c.top);
    d.ctx.debug.open = true;
    d.pass(nullptr);
    bool labelled = false;
    for (const Command& cmd : d.paint()) labelled |= cmd.kind == Command_Kind::Glyph_Run && cmd.text == c.label;
    EXPECT_TRUE(labelled) << c.label;
  }
  Driver d;
  // One frame at 16.666666 ms and one at 16.7 ms: the first must paint a bar in the first colour
  // and the second in the second, so the boundary between the two colours lies between these two
  // times.
  finish_frame(d, 16.666666f);
  finish_frame(d, 16.7f);
  d.ctx.debug.open = true;
  d.pass(nullptr);
  std::vector<uint32_t> bars;
  // Only solid rects in the two bar colours are collected, in paint order, so the expected vector
  // also checks oldest-first drawing.
  for (const Command& cmd : d.paint())
    if (cmd.kind == Command_Kind::Solid_Rect && (cmd.primary_color == 0xFF70CD96 || cmd.primary_color == 0xFFEE6C76))
      bars.push_back(cmd.primary_color);
  EXPECT_EQ(bars, (std::vector<uint32_t>{0xFF70CD96, 0xFFEE6C76}));
}

TEST(Debug_Tray, Mode_And_Badge_Texts_For_Every_Reason) {
  struct Case {
    Renderer_Result result;
    Full_Raster_Reason reason;
    int64_t tiles;
    const char* mode;
    const char* badge;
  };
  // With 3 dirty tiles of 20, 1,500,000 composed pixels shows as 1.50 MPx against the 800x600
  // surface's 0.48 MPx, 500,000 ns of damage scan as 0.50 ms and 2,250,000 ns of compose as 2.25
  // ms. No_Changes and First_Frame give no badge. Invalid_Replay switches the mode to full raster
  // while the badge still reports damage, because its reason is None. A reason value outside the
  // named ones gives "full raster" and "unknown".
  const Case cases[] = {
      {Renderer_Result::Success, Full_Raster_Reason::None, 20, "damaged tiles",
       "damage · 3/20 · 1.50/0.48 MPx · scan 0.50 · compose 2.25 ms"},
      {Renderer_Result::No_Changes, Full_Raster_Reason::None, 0, "semantic hash hit", ""},
      {Renderer_Result::Success, Full_Raster_Reason::First_Frame, 20, "full: first frame", ""},
      {Renderer_Result::Success, Full_Raster_Reason::Invalid_Cache, 20, "full: invalidated",
       "full · cache invalid · 1.50 MPx · compose 2.25 ms"},
      {Renderer_Result::Success, Full_Raster_Reason::No_Opaque_Base, 20, "full: no opaque base",
       "full · no opaque base · 1.50 MPx · compose 2.25 ms"},
      {Renderer_Result::Success, Full_Raster_Reason::Too_Many_Tiles, 20, "full: too many tiles",
       "full · too many tiles · 1.50 MPx · compose 2.25 ms"},
      {Renderer_Result::Success, Full_Raster_Reason::Too_Many_Regions, 20, "full: scattered tiles",
       "full · scattered tiles · 1.50 MPx · compose 2.25 ms"},
      {Renderer_Result::Invalid_Replay, Full_Raster_Reason::None, 20, "full raster",
       "damage · 3/20 · 1.50/0.48 MPx · scan 0.50 · compose 2.25 ms"},
      {Renderer_Result::Success, Full_Raster_Reason(9), 20, "full raster",
       "full · unknown · 1.50 MPx · compose 2.25 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ui::Debug_Frame_Stats last;
    last.surface_width = 800;
    last.surface_height = 600;
    last.renderer.result = c.result;
    last.renderer.full_raster_reason = c.reason;
    last.renderer.tile_count = c.tiles;
    last.renderer.dirty_tiles = 3;
    last.renderer.composed_pixels = 1'500'000;
    last.renderer.damage_ns = 500'000;
    last.renderer.compose_ns = 2'250'000;
    EXPECT_EQ(ui::debug_mode_text(last.renderer), c.mode);
    EXPECT_EQ(ui::debug_badge_text(last), c.badge);
  }
}

// ---- frame log ----

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each log test its own temporary runtime folder and context; the log state lives in the
// context's debug overlay.
struct Frame_Log : ::testing::Test {
  std::string folder;
  ui::Context ctx;  // rows are written by the frame callback's second duty, from the context
  ui::Debug_Overlay& log = ctx.debug;
  // Fixed seconds so the log file name is predictable, as path() spells out.
  static constexpr int64_t seconds = 1'700'000'000;

  void SetUp() override {
    char pattern[] = "/tmp/frame-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // The log path is built under XDG_RUNTIME_DIR, so pointing it at the fresh folder keeps each
    // test's file apart.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  void TearDown() override {
    // The log is closed before the folder is removed so no descriptor outlives the file.
    ui::debug_log_close(&log);
    std::string cmd = "rm -rf '" + folder + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Sets the wanted state and lets debug_log_switch open or close the file; a refused open shows
  // up as log_frames false afterwards.
  void set(bool on) {
    log.log_frames = on;
    ui::debug_log_switch(&log, seconds);
  }
  std::string path() const { return folder + "/fenwix-frames-1700000000.csv"; }
  std::string header() const { return std::string(ui::debug_log_header); }
  void row() {
    // Each row is stamped with the frame number, so the first row written here is frame 1.
    log.last.frame += 1;
    ui::debug_frame_after_present(&ctx, {nullptr, 0, 10, 10, 1});
  }
};

TEST_F(Frame_Log, On_Off_And_On_Again_Starts_The_Same_File_Anew) {
  EXPECT_EQ(ui::debug_log_path(seconds), path());
  set(true);
  ASSERT_TRUE(log.log_frames);
  EXPECT_EQ(log.log_path, path());
  struct stat st;
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  // The file is created readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  row();
  row();
  std::string text = read_file(path());
  EXPECT_EQ(text.rfind(header(), 0), 0u);
  // A line starting with "2," is the row of the second frame.
  EXPECT_NE(text.find("\n2,"), std::string::npos);
  // Three newlines: one ending the header and one for each row.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  const std::string first_row = text.substr(header().size(), text.find('\n', header().size()) - header().size() + 1);
  // 21 commas means each row has 22 columns.
  EXPECT_EQ(std::count(first_row.begin(), first_row.end(), ','), 21);
  set(false);
  EXPECT_EQ(log.log_fd, -1);
  row();
  // Frames finished while the log is off add nothing to the file.
  EXPECT_EQ(read_file(path()), text);  // nothing written while off
  set(true);
  ASSERT_TRUE(log.log_frames);
  EXPECT_EQ(log.log_path, path());
  // Switching on again with the same seconds reuses the path and truncates it, leaving only the
  // header.
  EXPECT_EQ(read_file(path()), header());
}

TEST_F(Frame_Log, Planted_Links_Are_Never_Written_Through) {
  const std::string victim = folder + "/victim";
  const std::string kept = "keep me\n";
  // Replaces the log path with a symbolic or a hard link to a victim file holding known text.
  auto plant = [&](bool symbolic) {
    std::ofstream(victim) << kept;
    unlink(path().c_str());
    ASSERT_EQ(symbolic ? symlink(victim.c_str(), path().c_str()) : link(victim.c_str(), path().c_str()), 0);
  };
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link at first opening" : "hard link at first opening");
    plant(symbolic);
    set(true);
    // Refusing the link turns the switch back off and leaves no open descriptor.
    EXPECT_FALSE(log.log_frames);
    EXPECT_EQ(log.log_fd, -1);
    EXPECT_EQ(read_file(victim), kept);
    // Forgets the remembered path so the next case does not start with the last one's path.
    log.log_path.clear();
  }
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link when switched on again" : "hard link when switched on again");
    // The second round first opens the log on a plain file, then plants the link while it is off,
    // so the refusal must also hold when the same path is opened again.
    unlink(path().c_str());
    set(true);
    ASSERT_TRUE(log.log_frames);
    set(false);
    plant(symbolic);
    set(true);
    EXPECT_FALSE(log.log_frames);
    EXPECT_EQ(read_file(victim), kept);
    log.log_path.clear();
  }
}

// Checks the three outline switches, each alone, by counting outlines in its colour left of x =
// 28, where the tray panel begins in a 400 wide viewport (400 - 12 - 360 = 28).
TEST(Debug_Tray, Outlines_And_Clips_While_Open) {
  Driver d({0, 400, 0, 300});
  auto build = [&](ui::Element* root) {
    // The probe is fixed at {10, 50, 10, 50} and clips its children, giving exactly one input
    // element and one clipping element besides the tray.
    ui_test::Probe* p = ui_test::probe(root, "input", {10, 50, 10, 50}, {ui::Element_Flag::Clip_Children});
    ui::element_make_in_scope(&d.ctx, &p->element, "plain", {});
  };
  struct Case {
    bool bounds, input, clips;
    uint32_t colour;
    int count;  // outlines left of the tray's panel
  };
  const Case cases[] = {
      {true, false, false, 0x7DAE84FF, 4},   // root, probe, plain and the tray, which spans the viewport
      {false, true, false, 0xA550D2F0, 1},   // only the probe takes input
      {false, false, true, 0xB9FFBE50, 2},   // the probe and the tray clip
  };
  for (const Case& c : cases) {
    d.ctx.debug.open = true;
    d.ctx.debug.show_bounds = c.bounds;
    d.ctx.debug.show_input_areas = c.input;
    d.ctx.debug.show_clip_bounds = c.clips;
    d.pass(build);
    int n = 0;
    for (const Command& cmd : d.paint())
      if (cmd.kind == Command_Kind::Rounded_Outline && cmd.primary_color == c.colour && cmd.x < 28) ++n;
    EXPECT_EQ(n, c.count) << std::hex << c.colour;
    // Closing the tray must remove every outline of that colour, whatever the switches say.
    d.ctx.debug.open = false;  // closed, none is drawn
    d.pass(build);
    for (const Command& cmd : d.paint()) EXPECT_NE(cmd.primary_color, c.colour);
  }
}

TEST(Debug_Tray, Log_Box_Switches_The_Log) {
  // This test makes its own temporary folder and cleans it up by hand at the end, since it does
  // not use the Frame_Log fixture.
  char pattern[] = "/tmp/frame-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  setenv("XDG_RUNTIME_DIR", pattern, 1);
  Driver d;
  d.ctx.debug.open = true;
  d.pass(nullptr);
  ui::Element* box = d.element({"__debug-tray", "content", "log"});
  ASSERT_NE(box, nullptr);
  // Clicks just inside the log check box's left edge at its vertical centre.
  d.click(box->bounds.l + 4, (box->bounds.t + box->bounds.b) / 2);
  d.pass(nullptr);
  // The switch is checked only after two passes following the click.
  d.pass(nullptr);
  EXPECT_TRUE(d.ctx.debug.log_frames);
  EXPECT_GE(d.ctx.debug.log_fd, 0);
  EXPECT_EQ(d.ctx.debug.log_path.rfind(std::string(pattern) + "/fenwix-frames-", 0), 0u);
  const std::string path = d.ctx.debug.log_path;
  // The log is closed before its file and folder are removed.
  ui::debug_log_close(&d.ctx.debug);
  unlink(path.c_str());
  rmdir(pattern);
}

// ---- forced full raster ----

TEST(Debug_Tray, Force_Full_Raster_Makes_The_Next_Frame_Full) {
  // Needs the embedded fonts loaded, since the tray's text goes through a real renderer onto a
  // 400x700 surface.
  Driver d({0, 400, 0, 700});
  ASSERT_TRUE(d.fonts);
  auto surface = renderer::surface_create(400, 700);
  // Runs one full frame: build and dispatch, paint into the renderer frame, let the debug tray act
  // before the renderer ends, present, and return the renderer's statistics.
  auto frame = [&]() {
    d.pass(nullptr);
    renderer::begin(&d.renderer, &d.frame, surface.get());
    ui::context_paint(&d.ctx, &d.frame);
    ui::debug_frame_before_end(&d.ctx);
    EXPECT_TRUE(renderer::end(&d.renderer, &d.frame));
    ui::debug_frame_after_present(&d.ctx, {&d.frame, 0, 400, 700, 1});
    return d.renderer.last_stats;
  };
  d.ctx.debug.open = true;
  // Freezing the history stops the graph from changing each frame, so unchanged frames can be
  // drawn from damage alone.
  d.ctx.debug.freeze_history = true;  // keep the tray's picture still
  frame();
  // Four frames let the renderer settle past its first full frame, so the next one is expected to
  // use damage.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(frame().full_raster_reason, Full_Raster_Reason::None);
  d.ctx.debug.force_full_compose = true;
  const renderer::Stats forced = frame();
  EXPECT_NE(forced.full_raster_reason, Full_Raster_Reason::None);
  EXPECT_EQ(ui::debug_mode_text(forced).rfind("full", 0), 0u);
  // The tray's statistics count the commands the frame prepared.
  EXPECT_EQ(d.ctx.debug.last.commands, int64_t(d.frame.prepared.commands.size()));
  // Closed, the switch has no effect.
  d.ctx.debug.open = false;
  // The first frame after closing redraws where the tray was; only the one after it is checked,
  // and with the switch still set it must not be full.
  frame();
  EXPECT_EQ(frame().full_raster_reason, Full_Raster_Reason::None);
}

}  // namespace

namespace {

// The tray is created after the popover in the same pass and must still end up as the root's last
// child.
TEST(Debug_Tray, Sits_Above_Open_Overlays) {
  ui_test::Driver d;
  d.ctx.debug.open = true;
  d.pass([&](ui::Element*) {
    ui::Overlay* o = nullptr;
    ui::popover_make(&d.ctx, "pop", {{500, 510, 20, 30}, 200, 100, ui::Popover_Side::Below, 0}, true, {}, &o);
  });
  EXPECT_EQ(d.ctx.root->children.tail, d.element({"__debug-tray"}));
}

}  // namespace
