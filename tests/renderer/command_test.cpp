/*
 * Checks the frame-recording side of the renderer. begin resets a Frame for a surface.
 * prepared_append copies a command into the frame's prepared list, stamped with the frame's
 * current alpha, clip, offset, rotation and pivot. prepared_append_points stores path points in
 * one shared array that commands reach by offset and count. The hash tests fix how command_hash
 * treats clips and a translation origin, that command_hashes matches three single calls, and how
 * frame_hash folds a hash list and the scale. The Arena and scroll tests pin allocation layout and
 * device-pixel rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "renderer/renderer.h"

namespace renderer {
namespace {

// One begin case: the surface size in device pixels, the context scale, and the clip width and
// height expected in logical pixels.
struct Begin_Case {
  int64_t w, h;
  float scale;
  int64_t clip_w, clip_h;
};

TEST(Begin, ClipIsTheWholeSurfaceInLogicalPixels) {
  // Clip sizes are the device size divided by the scale, rounded half away from zero: 1921 / 1.5
  // is 1280.67, so 1281, while 1140 / 1.5 is exactly 760.
  const Begin_Case cases[] = {
      {1, 1, 2, 1, 1},          // 0.5 rounds away from zero
      {1001, 600, 2, 501, 300}, // 500.5 rounds up
      {1280, 760, 1, 1280, 760},
      {1921, 1140, 1.5f, 1281, 760},
  };
  for (const Begin_Case& c : cases) {
    Context ctx;
    ctx.scale = c.scale;
    auto surface = surface_create(c.w, c.h);
    Frame frame;
    begin(&ctx, &frame, surface.get());
    EXPECT_EQ(frame.clip_x, 0);
    EXPECT_EQ(frame.clip_y, 0);
    EXPECT_EQ(frame.clip_w, c.clip_w) << c.w << "x" << c.h << " at " << c.scale;
    EXPECT_EQ(frame.clip_h, c.clip_h) << c.w << "x" << c.h << " at " << c.scale;
    // frame.width and prepared.width stay in device pixels, unlike the clip, and a fresh Context
    // numbers its first frame 1.
    EXPECT_EQ(frame.width, c.w);
    EXPECT_EQ(frame.prepared.width, c.w);
    EXPECT_EQ(frame.prepared.frame_index, 1);
  }
}

TEST(Begin, ResetsTheDrawingStateAndEmptiesTheLists) {
  Context ctx;
  auto surface = surface_create(100, 100);
  Frame frame;
  // The first begin sets the frame up; the state set below stands for what a frame's drawing
  // leaves behind.
  begin(&ctx, &frame, surface.get());
  frame.alpha = 0.5f;
  frame.offset_x = 3;
  frame.rotation = 1;
  frame.scroll.active = true;
  prepared_append(&frame, Command{});
  const Vec2 pts[] = {{0, 0}, {1, 1}};
  prepared_append_points(&frame, pts);
  frame.icon_arena.alloc(100);
  // A second begin on the same frame must undo all of it: drawing state back to defaults, both
  // lists emptied and the icon arena's blocks freed. The arena stays marked initialised and the
  // frame index counts up.
  begin(&ctx, &frame, surface.get());
  EXPECT_EQ(frame.alpha, 1);
  EXPECT_EQ(frame.offset_x, 0);
  EXPECT_EQ(frame.rotation, 0);
  EXPECT_FALSE(frame.scroll.active);
  EXPECT_TRUE(frame.prepared.commands.empty());
  EXPECT_TRUE(frame.prepared.path_points.empty());
  EXPECT_EQ(frame.icon_arena.block_count(), 0u);
  EXPECT_TRUE(frame.icon_arena_initialized);
  EXPECT_EQ(frame.prepared.frame_index, 2);
}

TEST(PreparedAppend, StampsTheFrameState) {
  Frame frame;
  frame.clip_x = 5, frame.clip_y = 6, frame.clip_w = 7, frame.clip_h = 8;
  frame.offset_x = 1.5f, frame.offset_y = -2;
  frame.rotation = 0.25f;
  frame.pivot = {3, 4};
  frame.alpha = 0.4f;
  Command c;
  c.alpha = 0.9f;
  c.has_clip = false;
  c.x = 11;
  c.primary_color = 0xff102030;
  // The command's own alpha of 0.9 and has_clip of false are overwritten. The expected alpha is
  // 0.4, not 0.36, so the frame alpha replaces the command's rather than scaling it.
  prepared_append(&frame, c);
  ASSERT_EQ(frame.prepared.commands.size(), 1u);
  const Command& s = frame.prepared.commands[0];
  EXPECT_FLOAT_EQ(s.alpha, 0.4f);
  EXPECT_TRUE(s.has_clip);
  EXPECT_EQ(s.clip_x, 5);
  EXPECT_EQ(s.clip_height, 8);
  EXPECT_EQ(s.offset_x, 1.5f);
  EXPECT_EQ(s.offset_y, -2);
  EXPECT_EQ(s.rotation, 0.25f);
  EXPECT_EQ(s.pivot.y, 4);
  // Fields the frame does not stamp, such as position and colour, pass through as given.
  EXPECT_EQ(s.x, 11);
  EXPECT_EQ(s.primary_color, 0xff102030u);
}

// A frame keeps every command in order past the room it starts with and
// past each growth after it, and keeps its room from frame to frame.
TEST(PreparedAppend, KeepsEveryCommandPastTheRoomItStartsWith) {
  Frame frame;
  // The second pass clears the list but keeps its storage, so it checks that reused room still
  // takes every command in order.
  for (int pass = 0; pass < 2; ++pass) {
    frame.prepared.commands.clear();
    for (int64_t i = 0; i < 40000; ++i) {
      Command c;
      c.x = i, c.y = -i;
      prepared_append(&frame, c);
    }
    ASSERT_EQ(frame.prepared.commands.size(), 40000u);
    int64_t wrong = 0;
    for (int64_t i = 0; i < 40000; ++i) {
      const Command& c = frame.prepared.commands[size_t(i)];
      // Counting wrong entries instead of asserting each one keeps a failure to a single message.
      wrong += c.x != i || c.y != -i;
    }
    EXPECT_EQ(wrong, 0) << "pass " << pass;
  }
  // frame_destroy releases what the 40000 appends grew.
  frame_destroy(&frame);
}

TEST(PreparedAppend, FrameAlphaOfZeroStampsZero) {
  // A fading row must not flash at full opacity: alpha 0 stays 0 (and draws nothing).
  for (float alpha : {0.0f, -1.0f}) {
    Frame frame;
    // A negative frame alpha is stamped as 0 as well.
    frame.alpha = alpha;
    prepared_append(&frame, Command{});
    EXPECT_EQ(frame.prepared.commands.back().alpha, 0.0f);
  }
  // A null frame is tolerated; the call returns without touching anything.
  prepared_append(nullptr, Command{});  // ignored
}

TEST(PreparedAppendPoints, ReturnsTheOffsetOfTheFirstPoint) {
  Frame frame;
  const Vec2 a[] = {{1, 2}, {3, 4}, {5, 6}};
  const Vec2 b[] = {{7, 8}};
  // Each call returns where its first point landed in path_points: a's three points take 0 to 2,
  // so b's point starts at 3.
  EXPECT_EQ(prepared_append_points(&frame, a), 0u);
  EXPECT_EQ(prepared_append_points(&frame, b), 3u);
  EXPECT_EQ(frame.prepared.path_points.size(), 4u);
  Command c;
  c.points_offset = 3;
  c.points_count = 1;
  EXPECT_EQ(command_points(frame.prepared, c).size(), 1u);
  c.points_count = 2;  // reaches past the end
  // A range that overruns path_points yields an empty span, not the points that do exist.
  EXPECT_TRUE(command_points(frame.prepared, c).empty());
}

// A 30 by 20 solid rectangle clipped to 100 by 100 at the origin; the hash tests vary one thing at
// a time from it.
Command rect(int64_t x, int64_t y) {
  Command c;
  c.kind = Command_Kind::Solid_Rect;
  c.x = x, c.y = y, c.width = 30, c.height = 20;
  c.primary_color = 0xff336699;
  c.has_clip = true;
  c.clip_width = 100, c.clip_height = 100;
  return c;
}

TEST(CommandHash, ClipCountsUnlessIgnored) {
  Command a = rect(10, 20), b = rect(10, 20);
  b.clip_width = 50;
  // The last argument drops the clip from the hash, so two commands that differ only in clip width
  // match once it is true.
  EXPECT_NE(command_hash(a, {}, 0, 0, false), command_hash(b, {}, 0, 0, false));
  EXPECT_EQ(command_hash(a, {}, 0, 0, true), command_hash(b, {}, 0, 0, true));
}

TEST(CommandHash, PositionsAreTakenRelativeToTheOrigin) {
  // The origin is subtracted from positions: a rectangle at y 35 hashed against origin y 15 equals
  // one at y 20 against origin 0, and without the shift they differ.
  EXPECT_EQ(command_hash(rect(10, 20), {}, 0, 0, false), command_hash(rect(10, 35), {}, 0, 15, false));
  EXPECT_NE(command_hash(rect(10, 20), {}, 0, 0, false), command_hash(rect(10, 35), {}, 0, 0, false));

  Command path;
  path.kind = Command_Kind::Path_Fill;
  path.x = 99;  // a path's own x and y are taken as they are
  const std::vector<Vec2> p1 = {{1, 2}, {10, 12}, {4, 30}};
  std::vector<Vec2> p2 = p1;
  for (Vec2& p : p2) p.y += 15;
  // Path points are shifted by the origin, but the path command's own x is not, which the moved
  // copy shows by changing the hash.
  EXPECT_EQ(command_hash(path, p1, 0, 0, true), command_hash(path, p2, 0, 15, true));
  Command moved = path;
  moved.x = 5;
  EXPECT_NE(command_hash(path, p1, 0, 0, true), command_hash(moved, p1, 0, 0, true));

  Command line;
  line.kind = Command_Kind::Line;
  line.line_start = {1, 2};
  line.line_end = {5, 6};
  Command line2 = line;
  line2.line_start.y += 15, line2.line_end.y += 15;
  line2.y += 15;
  // A line needs its start, end and y all shifted; line2 moves all three by 15 to match.
  EXPECT_EQ(command_hash(line, {}, 0, 0, true), command_hash(line2, {}, 0, 15, true));

  Command grad;
  grad.kind = Command_Kind::Linear_Gradient;
  grad.x2 = 4, grad.y2 = 40;
  Command grad2 = grad;
  grad2.y += 15, grad2.y2 += 15;
  // For a linear gradient both y and y2 are shifted.
  EXPECT_EQ(command_hash(grad, {}, 0, 0, true), command_hash(grad2, {}, 0, 15, true));
  // The second point is only shifted for linear gradients.
  Command dash = rect(0, 0);
  dash.kind = Command_Kind::Dashed_Rule;
  dash.x2 = 4, dash.y2 = 2;
  Command dash2 = dash;
  dash2.y += 15;
  // dash2 moves only y by 15 and leaves y2, yet still matches, so y2 is not shifted for this kind.
  EXPECT_EQ(command_hash(dash, {}, 0, 0, true), command_hash(dash2, {}, 0, 15, true));
}

TEST(CommandHash, SamePathInTwoFramesHashesEqualWhateverItsOffset) {
  Frame f1, f2;
  const Vec2 path[] = {{10, 10}, {20, 30}, {40, 10}};
  const Vec2 earlier1[] = {{0, 0}, {1, 1}};
  const Vec2 earlier2[] = {{0, 0}, {1, 1}, {2, 2}};
  prepared_append_points(&f1, earlier1);
  prepared_append_points(&f2, earlier2);
  Command c;
  c.kind = Command_Kind::Path_Stroke;
  c.line_width = 2;
  c.points_count = 3;
  // f1 and f2 already hold two and three points, so the same path lands at offsets 2 and 3.
  c.points_offset = prepared_append_points(&f1, path);
  Command d = c;
  d.points_offset = prepared_append_points(&f2, path);
  EXPECT_NE(c.points_offset, d.points_offset);
  // The hash is built from the point values, not their offset, so a path that sits elsewhere in
  // the shared array still counts as unchanged.
  EXPECT_EQ(command_hash(c, command_points(f1.prepared, c), 0, 0, false),
            command_hash(d, command_points(f2.prepared, d), 0, 0, false));
}

TEST(CommandHash, EveryDrawnFieldChangesIt) {
  const Command base = rect(1, 2);
  const uint64_t h = command_hash(base, {}, 0, 0, false);
  // Each variant changes exactly one field that affects drawing; every one must move the hash away
  // from the base's.
  std::vector<Command> variants(12, base);
  variants[0].kind = Command_Kind::Rounded_Rect;
  variants[1].comp_op = Comp_Op::Src_Copy;
  variants[2].closed = true;
  variants[3].radius = 3;
  variants[4].alpha = 0.5f;
  variants[5].offset_y = 1;
  variants[6].primary_color ^= 1;
  variants[7].text = "a";
  variants[8].image_generation = 2;
  variants[9].image_smooth = true;
  variants[10].font_size = 12;
  variants[11].pivot.x = 1;
  for (size_t i = 0; i < variants.size(); ++i) {
    EXPECT_NE(command_hash(variants[i], {}, 0, 0, false), h) << "variant " << i;
  }
}

// The one-pass hashes of the frame end are the three single hashes.
TEST(CommandHashes, EqualTheSingleHashesTheyStandFor) {
  Command line;
  line.kind = Command_Kind::Line;
  line.line_start = {1, 2}, line.line_end = {5, 6};
  Command grad = rect(3, 4);
  grad.kind = Command_Kind::Linear_Gradient;
  grad.x2 = 4, grad.y2 = 40;
  Command text = rect(7, 8);
  text.kind = Command_Kind::Glyph_Run;
  text.text = "Tile damage";
  Command path;
  path.kind = Command_Kind::Path_Fill;
  path.has_clip = true, path.clip_y = -5, path.clip_height = 70;
  const std::vector<Vec2> points = {{1, 2}, {10, 12}, {4, 30}};
  const struct {
    const char* name;
    Command command;
    std::vector<Vec2> points;
  } cases[] = {{"clipped rectangle", rect(10, 20), {}}, {"line", line, {}}, {"gradient", grad, {}},
               {"text", text, {}}, {"path", path, points}};
  for (const auto& c : cases) {
    // Three origins, including a negative y and an x shift, check that only the translated hash
    // depends on the origin.
    for (const auto& [ox, oy] : {std::pair<int64_t, int64_t>{0, 0}, {0, -15}, {7, 0}}) {
      const Command_Hashes h = command_hashes(c.command, c.points, ox, oy);
      // full is the hash with the clip and origin 0, content drops the clip, and translated drops
      // the clip and uses the given origin.
      EXPECT_EQ(h.full, command_hash(c.command, c.points, 0, 0, false)) << c.name;
      EXPECT_EQ(h.content, command_hash(c.command, c.points, 0, 0, true)) << c.name;
      EXPECT_EQ(h.translated, command_hash(c.command, c.points, ox, oy, true)) << c.name << " " << ox << " " << oy;
    }
  }
}

TEST(FrameHash, DependsOnCountOrderAndScale) {
  const uint64_t a[] = {1, 2};
  const uint64_t b[] = {2, 1};
  // Order, scale and count each change the result; the one-element span keeps the same first hash
  // with a shorter list.
  EXPECT_NE(frame_hash(a, 1), frame_hash(b, 1));
  EXPECT_NE(frame_hash(a, 1), frame_hash(a, 2));
  EXPECT_NE(frame_hash(std::span(a, 1), 1), frame_hash(a, 1));
  // The value itself is fixed by its definition.
  uint64_t h = (0xcbf29ce484222325ull ^ 2) * 0x100000001b3ull;
  h = (h ^ 1) * 0x100000001b3ull;
  h = (h ^ 2) * 0x100000001b3ull;
  h = (h * 0x100000001b3ull) ^ 0x3f800000ull;
  EXPECT_EQ(frame_hash(a, 1), h);
}

TEST(Arena, KeepsSmallAllocationsInBlocksAndLargeOnesOutside) {
  Arena arena;
  void* a = arena.alloc(10);
  void* b = arena.alloc(10);
  // Small allocations are 16-byte aligned and packed, so a 10-byte request still takes a 16-byte
  // slot.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 16);
  // 6554 bytes is already large enough to be kept outside the blocks, adding an outside allocation
  // but no block.
  arena.alloc(6554);
  EXPECT_EQ(arena.block_count(), 1u);
  EXPECT_EQ(arena.outside_count(), 1u);
  // Twenty 6000-byte requests still go into blocks and overflow the first, so exactly one more
  // block is made.
  for (int i = 0; i < 20; ++i) arena.alloc(6000);
  EXPECT_EQ(arena.block_count(), 2u);
  // clear releases both the blocks and the outside allocations.
  arena.clear();
  EXPECT_EQ(arena.block_count(), 0u);
  EXPECT_EQ(arena.outside_count(), 0u);
}

TEST(ScrollDirtyAdd, RoundsToDevicePixelsAndKeepsAtMostEight) {
  Frame frame;
  frame.scale = 1.5f;
  frame.width = 300, frame.height = 200;
  scroll_dirty_add(&frame, 0, 10, 0, 10);
  EXPECT_EQ(frame.scroll.dirty_count, 0);  // no active move
  frame.scroll.active = true;
  scroll_dirty_add(&frame, 5, 5, 0, 10);  // empty
  EXPECT_EQ(frame.scroll.dirty_count, 0);
  // The arguments are left, right, top and bottom in logical pixels. The width of 10 scales to 15,
  // and top -6 and bottom 450 are cut to the surface's 200-pixel height.
  scroll_dirty_add(&frame, 1, 11, -4, 300);
  ASSERT_EQ(frame.scroll.dirty_count, 1);
  const Damage_Region r = frame.scroll.dirty[0];
  EXPECT_EQ(r.left, 2);    // round(1.5)
  EXPECT_EQ(r.right, 17);  // 2 + 15
  EXPECT_EQ(r.top, 0);     // cut to the surface
  EXPECT_EQ(r.bottom, 200);
  // Ten more regions are offered, but only eight are kept and the rest are dropped.
  for (int i = 0; i < 10; ++i) scroll_dirty_add(&frame, 0, 4, 0, 4);
  EXPECT_EQ(frame.scroll.dirty_count, 8);
}

TEST(FrameDestroy, ZeroesTheFrame) {
  Frame frame;
  frame.alpha = 0.3f;
  prepared_append(&frame, Command{});
  frame.icon_arena.alloc(10);
  frame.icon_arena_initialized = true;
  // frame_destroy releases the lists and the arena and returns the drawing state to its defaults,
  // so the frame reads as new afterwards.
  frame_destroy(&frame);
  EXPECT_TRUE(frame.prepared.commands.empty());
  EXPECT_FALSE(frame.icon_arena_initialized);
  EXPECT_EQ(frame.icon_arena.block_count(), 0u);
  EXPECT_EQ(frame.alpha, 1);
}

}  // namespace
}  // namespace renderer
