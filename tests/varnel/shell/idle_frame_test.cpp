// The frame callback over a real tree, renderer and UI context, without a
// window: an idle frame keeps the picture on screen instead of building it
// again, and never when that would hide a change (a clock-driven text coming
// due, an animation, input, a changed file, a changed window).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver.h"
#include "renderer/surface.h"
#include "ui/motion.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/reload.h"
#include "varnel/shell/main_window.h"
#include "varnel/shell/native_app.h"
#include "varnel/store/discovery.h"
#include "varnel/store/dates.h"
#include "varnel/store_fixture.h"
#include "varnel/views/common/task_row.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

constexpr int64_t second = 1'000'000'000;

// The clocks the dates read, moved by the test.
int64_t wall_ns = 0;
int64_t steady_ns = 0;

// The passes that build the window's own tree; the idle passes through the
// views it does not show (view_warm.h) build in a context of their own and
// keep the picture on screen.
int built_passes = 0;
const ui::Context* window_context = nullptr;
ui::Element* counting_build(ui::Context* ctx, App_State& state, int64_t strip) {
  if (ctx == window_context) ++built_passes;
  return build_ui(ctx, state, strip);
}

constexpr const char* started = "2026-06-01T10:00:00Z";

struct Idle_Frame : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  Native_App app;
  Native_Window_State ws{};

  void SetUp() override {
    int64_t start = 0;
    ASSERT_TRUE(time_parse_rfc3339(started, &start));
    wall_ns = start + 5 * 60 * second + 10 * second;  // "running 5m", 50 s before "6m"
    steady_ns = 1000 * second;
    date_clock_set({[] { return wall_ns; }, [] { return steady_ns; }});
    today_cache_reset();

    tree.write("p/docs/tasks/0001-run.md",
               task_text(std::string("\"id\": 1, \"title\": \"Run\", \"status\": \"in-progress\", \"running\": \"") +
                         started + "\""));
    tree.write("p/docs/tasks/0002-wait.md", task_text("\"id\": 2, \"title\": \"Wait\", \"status\": \"ready\""));
    state.preferences_path = tree.path("settings.json");
    state.view_mode = View_Mode::List;
    state.discovery_roots = {{tree.path("p"), true}};
    own_reload(state);
    state.selected_project = 0;
    state.selected_task = 0;

    app.state = &state;
    app.build = counting_build;
    app.renderer = std::make_unique<renderer::Context>();
    ASSERT_TRUE(ui_test::renderer_load(app.renderer.get()));
    ui::context_init(&app.ui, app.renderer.get());
    window_context = &app.ui;
    app.frame = std::make_unique<renderer::Frame>();
    ws.width = 1100;
    ws.height = 700;
    ws.scale = 1;
    ws.visible = 1;
    ws.theme = 1;
  }
  void TearDown() override {
    renderer::surface_destroy(app.surface);
    renderer::frame_destroy(app.frame.get());
    ui::context_destroy(&app.ui);
    renderer::context_destroy(app.renderer.get());
    app_teardown(state);
    date_clock_set({});
    today_cache_reset();
  }

  // One frame; true when it built the tree rather than keeping the picture.
  bool frame() {
    int before = built_passes;
    EXPECT_GE(app_frame(&app, &ws), 0);
    return built_passes != before;
  }
  // Frames until one keeps the picture (at most 300); returns how many built.
  int settle() {
    for (int n = 0; n < 300; ++n)
      if (!frame()) return n;
    ADD_FAILURE() << "the window never settled";
    return -1;
  }
  void send(Native_Event ev) { app_input(&app, &ev); }

  const Task_Row* row(std::string_view title) const {
    std::vector<ui::Element*> stack{app.ui.root};
    while (!stack.empty()) {
      ui::Element* e = stack.back();
      stack.pop_back();
      if (e->struct_name == "Task_Row" && reinterpret_cast<Task_Row*>(e)->title == title)
        return reinterpret_cast<Task_Row*>(e);
      for (ui::Element* c = e->children.head; c; c = c->node.next) stack.push_back(c);
    }
    return nullptr;
  }
  std::string running_caption() const {
    const Task_Row* r = row("Run");
    return r ? std::string(r->caption.running) : std::string("(no row)");
  }
};

TEST_F(Idle_Frame, AnIdleWindowKeepsItsPicture) {
  EXPECT_GT(settle(), 0);
  for (int n = 0; n < 20; ++n) EXPECT_FALSE(frame()) << n;
  // Its idle turns passed through every view it does not show, and the
  // turns ended there.
  EXPECT_EQ(app.warm.built, nullptr);
  for (View_Mode mode : view_warm_order)
    EXPECT_TRUE(app.warm.warmed & (1u << uint32_t(mode))) << int(mode);
  // The kept tree still answers the cursor and hit tests.
  EXPECT_NE(row("Wait"), nullptr);
}

// "running 5m" turns into "running 6m" a whole minute after the start: the
// frames before keep the picture, the first frame after builds it.
TEST_F(Idle_Frame, ARunningTimeBuildsWhenItsMinuteTurns) {
  settle();
  EXPECT_EQ(running_caption(), "running 5m");
  for (int64_t step : {10, 20, 19}) {
    wall_ns += step * second;
    EXPECT_FALSE(frame()) << step;
    EXPECT_EQ(running_caption(), "running " + elapsed_text(started, wall_ns));
  }
  wall_ns += 2 * second;  // 6 min 1 s
  EXPECT_TRUE(frame());
  EXPECT_EQ(running_caption(), "running 6m");
  EXPECT_FALSE(frame());
  // A wall clock set back shows the shorter time at once.
  wall_ns -= 3 * 60 * second;
  EXPECT_TRUE(frame());
  EXPECT_EQ(running_caption(), "running 3m");
}

// Without any running task, what the build reads from the clock is today's
// date, taken again once a minute: that is when the frame builds.
TEST_F(Idle_Frame, TodaysDateIsReadAgainOnceAMinute) {
  tree.write("p/docs/tasks/0001-run.md", task_text("\"id\": 1, \"title\": \"Run\", \"status\": \"done\""));
  state.view_mode = View_Mode::Home;
  settle();
  steady_ns += 59 * second;
  wall_ns += 59 * second;
  EXPECT_FALSE(frame());
  steady_ns += 2 * second;
  wall_ns += 2 * second;
  EXPECT_TRUE(frame());
  EXPECT_FALSE(frame());
}

// Input always builds, and so does every frame while what it started
// animates; only then does the picture stay.
TEST_F(Idle_Frame, InputAndTheAnimationsItStartsBuild) {
  settle();
  const Task_Row* wait = row("Wait");
  ASSERT_NE(wait, nullptr);
  Native_Event move{};
  move.kind = int32_t(Native_Event_Kind::Pointer_Move);
  move.x = double(wait->element.bounds.l + 20);
  move.y = double(wait->element.bounds.t + 10);
  send(move);
  EXPECT_TRUE(frame());
  int animated = 0;
  for (int n = 0; n < 300 && ui::context_needs_frame(&app.ui); ++n) {
    EXPECT_TRUE(frame()) << n;
    ++animated;
  }
  EXPECT_GT(animated, 0) << "the hover did not animate";
  EXPECT_FALSE(frame());

  Native_Event leave{};
  leave.kind = int32_t(Native_Event_Kind::Pointer_Leave);
  send(leave);
  EXPECT_TRUE(frame());
}

// Whatever changes the picture from outside the tree builds: a file another
// program writes, the window's size, scale, theme or visibility, a dropped
// folder, a queued command.
TEST_F(Idle_Frame, ChangesFromOutsideBuild) {
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a task file written", [&] { tree.write("p/docs/tasks/0003-new.md", task_text("\"id\": 3, \"title\": \"New\"")); }},
      {"wider", [&] { ws.width += 40; }},
      {"scale", [&] { ws.scale = 2; }},
      {"dark", [&] { ws.theme = 2; }},
      {"hidden", [&] { ws.visible = 0; }},
      {"shown", [&] { ws.visible = 1; }},
      {"maximized", [&] { ws.maximized = 1; }},
      {"a folder dropped", [&] { app.dropped.push_back(tree.folder("q")); }},
      {"a rebuild asked", [&] { state.rebuild = true; }},
  };
  for (const Case& c : cases) {
    settle();
    c.act();
    EXPECT_TRUE(frame()) << c.what;
  }
  settle();
  EXPECT_NE(row("New"), nullptr);
}

// A window that opened on Home with each task's header alone: a pointer
// passing over it or the focus coming to it draws without waiting for the
// bodies; a key, a click or a dropped folder may open one, and the frame
// has them first.
TEST_F(Idle_Frame, OnlyWhatMayOpenABodyWaitsForTheBodies) {
  struct Case {
    const char* what;
    Native_Event_Kind kind;
    bool waits;
  };
  const Case cases[] = {
      {"a pointer passing", Native_Event_Kind::Pointer_Move, false},
      {"the focus", Native_Event_Kind::Focus_Gained, false},
      {"a click", Native_Event_Kind::Pointer_Down, true},
      {"a key", Native_Event_Kind::Key_Down, true},
      {"text", Native_Event_Kind::Text_Input, true},
      {"a dropped folder", Native_Event_Kind::Drop_Path, true},
  };
  state.view_mode = View_Mode::Home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Discovery_Reuse headers;
    headers.bodies_dropped = true;
    snapshot_install(state, discover_roots(state.discovery_roots, state.tasks_folder, headers));
    ASSERT_TRUE(state.snapshot.bodies_dropped);
    Native_Event ev{};
    ev.kind = int32_t(c.kind);
    ev.x = 40;
    ev.y = 200;
    if (c.kind == Native_Event_Kind::Key_Down) ev.key = int32_t(Native_Key::Down);
    const std::string folder = tree.folder("dropped");
    if (c.kind == Native_Event_Kind::Text_Input || c.kind == Native_Event_Kind::Drop_Path) ev.text = folder.c_str();
    send(ev);
    frame();
    EXPECT_EQ(state.snapshot.bodies_dropped, !c.waits);
    graph_load_settle(state);
    EXPECT_FALSE(state.snapshot.bodies_dropped);
    EXPECT_NE(state.snapshot.projects[0].tasks[0].text.find("Body."), std::string::npos);
    settle();
  }
}

}  // namespace
}  // namespace varnel
