/*
 * Checks the Context's frame cycle, both through the test Driver and with direct calls. It covers
 * how zoom maps window pixels to UI units, and how the frame arena is reused, rewound and zeroed.
 * It also covers how per-id sessions and selections expire after passes that do not renew them,
 * and when another frame is needed. The rest checks the top bar strip, the clipboard, the text
 * input rect, and teardown followed by a fresh init. Tests that call begin and dispatch themselves
 * do so to inspect the context between the two.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver.h"

using namespace ui;
using ui_test::Driver;
using ui_test::probe;

namespace {

TEST(Zoom, Viewport_Rounds_And_Points_Floor) {
  Driver d(Rect{0, 1000, 0, 640});
  d.ctx.zoom = 1.25f;
  d.move(999, 639);
  d.pass(nullptr);
  // UI units are window pixels divided by the zoom: 1000 / 1.25 = 800 and 640 / 1.25 = 512. The
  // mouse at 999, 639 maps to 799.2 and 511.2, which floor to 799 and 511.
  EXPECT_EQ(d.ctx.viewport, (Rect{0, 800, 0, 512}));
  EXPECT_EQ(d.ctx.mouse, (Point{799, 511}));
  d.viewport = Rect{0, 1001, 0, 640};
  d.pass(nullptr);
  // The viewport rounds: 1001 / 1.25 = 800.8 gives 801.
  EXPECT_EQ(d.ctx.viewport.r, 801);
  // Points floor, so -1 / 1.25 = -0.8 becomes -1, not 0.
  EXPECT_EQ(context_to_ui_point(&d.ctx, Point{-1, 10}), (Point{-1, 8}));
  d.ctx.zoom = 0;  // counts as 1
  EXPECT_EQ(context_to_ui_point(&d.ctx, Point{999, 639}), (Point{999, 639}));
}

TEST(Zoom, Wheel_Deltas_Are_Divided) {
  Driver d;
  d.ctx.zoom = 2;
  d.wheel(10, 10, 4, -40);
  d.begin();
  ASSERT_EQ(d.ctx.input.size(), 1u);
  EXPECT_EQ(d.ctx.input[0].delta_x, 2.0f);
  EXPECT_EQ(d.ctx.input[0].delta_y, -20.0f);
  // At zoom 2 both the wheel deltas and the position are halved.
  EXPECT_EQ(d.ctx.input[0].position, (Point{5, 5}));
  d.dispatch();
}

TEST(Zoom, Set_Zoom_Snaps_And_Clamps) {
  // The zoom snaps to tenths and is held between 0.7 and 2.0.
  struct Case {
    float in, want;
  } cases[] = {{0.74f, 0.7f}, {2.26f, 2.0f}, {1.26f, 1.3f}, {0.1f, 0.7f}, {1.04f, 1.0f}, {1.15f, 1.2f}};
  for (const Case& c : cases) {
    Context ctx;
    ctx.zoom = 1;
    context_set_zoom(&ctx, c.in);
    EXPECT_FLOAT_EQ(ctx.zoom, c.want) << c.in;
  }
  Context ctx;
  ctx.zoom = 1.3f;
  context_set_zoom(&ctx, 1.3f);
  // Setting the zoom the context already has raises neither flag.
  EXPECT_FALSE(ctx.zoom_changed);
  EXPECT_FALSE(ctx.zoom_pending);
  context_set_zoom(&ctx, 1.5f);
  EXPECT_TRUE(ctx.zoom_changed);
  EXPECT_TRUE(ctx.zoom_pending);
  // A negative zoom is ignored.
  context_set_zoom(&ctx, -1);
  EXPECT_FLOAT_EQ(ctx.zoom, 1.5f);
}

TEST(Frame_Cycle, Repeated_Pass_Keeps_Tracking_And_Events_Until_Dispatch) {
  Driver d;
  auto build = [&](Element* root) { probe(root, "b", {10, 50, 10, 50}); };
  d.move(20, 20);
  d.pass(build);
  const int64_t id = d.id({"b"});
  EXPECT_EQ(d.ctx.hovered_id, id);
  Frame_Event activated;
  activated.id = id;
  context_emit(&d.ctx, activated);
  // A new frame keeps the mouse, the hover and any event emitted after the last dispatch.
  d.begin(0);
  EXPECT_EQ(d.ctx.mouse, (Point{20, 20}));
  EXPECT_EQ(d.ctx.hovered_id, id);
  EXPECT_EQ(d.ctx.events.size(), 1u);
  build(d.ctx.root);
  d.dispatch();
  // dispatch clears the events but leaves the hover in place.
  EXPECT_TRUE(d.ctx.events.empty());
  EXPECT_EQ(d.ctx.hovered_id, id);
}

TEST(Frame_Cycle, Arena_Reuse_And_Peak) {
  Driver d;
  auto build = [&](Element* root) {
    for (int i = 0; i < 1000; ++i) element_make_in_scope(&d.ctx, root, "", {});
  };
  d.pass(build);
  size_t used = d.ctx.element_arena.used();
  EXPECT_GT(used, 1000 * sizeof(Element));
  d.pass(build);
  // Each pass starts the arena from empty, so the same build uses the same amount and the peak
  // does not grow.
  EXPECT_EQ(d.ctx.element_arena.used(), used);
  EXPECT_EQ(d.ctx.element_arena_peak, int64_t(used));
  // All of it fits within the first commit step.
  EXPECT_EQ(d.ctx.element_arena.committed(), Frame_Arena::commit_step);
}

// Scratch work within a pass gives its memory back, and the memory comes
// back zeroed.
TEST(Frame_Cycle, Arena_Rewind) {
  Frame_Arena arena;
  ASSERT_TRUE(arena.reserve(nullptr));
  arena.alloc(64);
  const size_t mark = arena.used();
  auto* scratch = static_cast<unsigned char*>(arena.alloc(4096));
  std::memset(scratch, 0xAB, 4096);
  // Rewinding to a mark gives back only what was allocated after that mark.
  arena.rewind(mark);
  EXPECT_EQ(arena.used(), mark);
  auto* again = static_cast<unsigned char*>(arena.alloc(4096));
  EXPECT_EQ(again, scratch);
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(again[i], 0) << i;
  arena.rewind(arena.used() + 16);  // a mark past the end changes nothing
  EXPECT_EQ(arena.used(), mark + 4096);
}

// Memory written in one pass comes back zeroed in the next, also where an
// allocation straddles what the last pass used and fresh memory.
TEST(Frame_Cycle, Arena_Reset_Hands_Out_Zeroed_Memory) {
  Frame_Arena arena;
  ASSERT_TRUE(arena.reserve(nullptr));
  auto* first = static_cast<unsigned char*>(arena.alloc(4096));
  std::memset(first, 0xAB, 4096);
  arena.reset();
  EXPECT_EQ(arena.used(), 0u);
  auto* head = static_cast<unsigned char*>(arena.alloc(1000));
  // Starts after the first 1000 bytes, so it covers the rest of the 4096 written bytes and runs on
  // into memory that was never used.
  auto* straddling = static_cast<unsigned char*>(arena.alloc(8192));
  EXPECT_EQ(head, first);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(head[i], 0) << i;
  for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(straddling[i], 0) << i;
}

TEST(Frame_Cycle, Arena_Exhaustion_Names_The_Key) {
  // The loop runs until the arena cannot supply another element, which must stop the process. The
  // byte size in the message is matched as a pattern, and the key shown is the empty one passed
  // in.
  EXPECT_DEATH(
      {
        Driver d;
        d.pass([&](Element* root) {
          for (;;) element_make_in_scope<Element>(&d.ctx, root, "", {});
        });
      },
      "Fenwix could not allocate a [0-9]+-byte element for key \"\": the frame element arena is out of memory");
}

TEST(Frame_Cycle, Sessions_Go_With_Their_State) {
  Driver d;
  const int64_t id = d.id({"field"});
  auto with = [&](Element* root) {
    element_make_in_scope(&d.ctx, root, "field", {});
    context_text_session(&d.ctx, id)->scroll_x = 5;
    context_scroll_session(&d.ctx, id);
    d.ctx.select_sessions[id].last_seen = d.ctx.frame;
  };
  d.pass(with);
  // One pass without the field keeps its sessions. The second such pass drops the text, scroll and
  // select sessions together.
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.text_sessions.count(id), 1u);
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.text_sessions.count(id), 0u);
  EXPECT_EQ(d.ctx.scroll_sessions.count(id), 0u);
  EXPECT_EQ(d.ctx.select_sessions.count(id), 0u);
}

TEST(Frame_Cycle, Rich_Selection_Expires) {
  Driver d;
  d.pass(nullptr);
  // Stamped with the current frame, the selection survives one pass and is cleared to id 0 on the
  // next.
  d.ctx.rich_selection = Rich_Selection{7, 1, 4, d.ctx.frame};
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.rich_selection.id, 7);
  d.pass(nullptr);
  EXPECT_EQ(d.ctx.rich_selection.id, 0);
}

TEST(Frame_Cycle, Needs_Frame_While_A_Fade_Runs) {
  Driver d;
  auto build = [&](Element* root) { probe(root, "b", {10, 50, 10, 50}); };
  d.move(20, 20);
  d.pass(build, 0.016f);
  // At 12 per second, 0.016 s gives 0.192 and four such passes give 0.768. The 0.1-second pass
  // would add 1.2, so hover_t stops at 1.0 and no further frame is needed.
  EXPECT_TRUE(context_needs_frame(&d.ctx));  // hover rose to 0.192 only
  for (int i = 0; i < 3; ++i) d.pass(build, 0.016f);
  EXPECT_TRUE(context_needs_frame(&d.ctx));
  d.pass(build, 0.1f);
  EXPECT_FLOAT_EQ(d.state(d.id({"b"}))->hover_t, 1.0f);
  EXPECT_FALSE(context_needs_frame(&d.ctx));
  EXPECT_FALSE(context_needs_frame(nullptr));
  // A requested frame is needed whether or not a fade is running.
  d.ctx.frame_requested = true;
  EXPECT_TRUE(context_needs_frame(&d.ctx));
}

TEST(Frame_Cycle, Root_Lays_Out_The_Top_Bar_Strip) {
  Driver d;
  Element *bar = nullptr, *body = nullptr;
  d.pass([&](Element* root) {
    bar = element_make_in_scope(&d.ctx, root, "bar", {});
    body = element_make_in_scope(&d.ctx, root, "body", {});
    d.ctx.top_bar = bar;
    d.ctx.top_bar_height = 34;
  });
  // The bar takes the top 34 rows of the 800 by 600 viewport, and the body gets the rest.
  EXPECT_EQ(bar->bounds, (Rect{0, 800, 0, 34}));
  EXPECT_EQ(body->bounds, (Rect{0, 800, 34, 600}));
  d.begin();
  // begin clears the bar, so each build must set it again.
  EXPECT_EQ(d.ctx.top_bar, nullptr);
  EXPECT_EQ(d.ctx.top_bar_height, 0);
  d.dispatch();
}

TEST(Clipboard, Reports_Whether_The_Text_Was_Taken) {
  Context ctx;
  // With no clipboard callbacks set, setting reports false and getting is not ok.
  EXPECT_FALSE(context_clipboard_set(&ctx, "x"));
  EXPECT_FALSE(context_clipboard_get(&ctx).ok);
  struct Board {
    std::string text;
    bool works = true;
  } board;
  ctx.clipboard_user_data = &board;
  ctx.clipboard_set = [](void* u, std::string_view t) {
    auto* b = static_cast<Board*>(u);
    if (!b->works) return false;
    b->text = std::string(t);
    return true;
  };
  ctx.clipboard_get = [](void* u) { return static_cast<Board*>(u)->text; };
  EXPECT_TRUE(context_clipboard_set(&ctx, "copied"));
  EXPECT_EQ(context_clipboard_get(&ctx).text, "copied");
  EXPECT_TRUE(context_clipboard_get_proc(&ctx).ok);
  board.works = false;
  // The callback returns false, and the board keeps the text it already had.
  EXPECT_FALSE(context_clipboard_set_proc(&ctx, "lost"));
  EXPECT_EQ(board.text, "copied");
}

TEST(Text_Input_Rect, Scaled_To_Window_Pixels) {
  Driver d;
  d.ctx.zoom = 1.5f;
  d.pass([&](Element* root) {
    ui_test::Probe* p = probe(root, "field", {11, 101, 20, 41});
    p->text_target = true;
    p->element.flags.set(Element_Flag::Tab_Stop);
  });
  // Nothing is focused yet, so no text input is accepted.
  EXPECT_FALSE(context_text_input_rect(&d.ctx).accepting);
  d.ctx.focused_id = d.id({"field"});
  // Input is accepted once the focused element is a text target.
  Text_Input_Target t = context_text_input_rect(&d.ctx);
  EXPECT_TRUE(t.accepting);
  EXPECT_EQ(t.caret, (Rect{17, 152, 30, 62}));  // 16.5 -> 17, 151.5 -> 152, 61.5 -> 62
}

TEST(Context, Destroy_Releases_And_Zeroes) {
  Driver d;
  d.pass([&](Element* root) { element_make_in_scope(&d.ctx, root, "x", {}); });
  context_bind_shortcut(&d.ctx, {Key::K, {Modifier::Control}}, [](Context*, Element*, void*) { return true; }, nullptr);
  context_destroy(&d.ctx);
  // Destroy empties the state map and the shortcuts, releases the arena's reservation and resets
  // the frame count.
  EXPECT_TRUE(d.ctx.states.empty());
  EXPECT_TRUE(d.ctx.shortcuts.empty());
  EXPECT_FALSE(d.ctx.element_arena.reserved());
  EXPECT_EQ(d.ctx.frame, 0);
  context_init(&d.ctx, &d.renderer);  // the driver destroys it again
  // Init sets zoom 1, turns zoom keys on and puts the mouse at -1, -1.
  EXPECT_EQ(d.ctx.zoom, 1.0f);
  EXPECT_TRUE(d.ctx.zoom_keys);
  EXPECT_EQ(d.ctx.mouse, (Point{-1, -1}));
}

}  // namespace
