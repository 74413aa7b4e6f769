// Home's long lists make only the items near the viewport. Two windows over
// the same projects, one making every item and one making those near the
// view, take the same input frame by frame through the program's own build
// and draw the same pixels: scrolled to several places, the keyboard focus
// stepping within and across sections and from far away, a move in flight,
// at a zoom of 130 % and at scales 1 and 2; over one large project and over
// many small ones.
#include <gtest/gtest.h>

#include "varnel/store/dates.h"
#include "windowed_pair.h"

namespace varnel {
namespace {

using namespace windowed;

// A task of project `name` with these members; titles of one and two card
// lines take turns.
void task_write(const Temp_Tree& tree, const std::string& name, int id, const std::string& members) {
  std::string title = "Task " + std::to_string(id);
  if (id % 3 == 0) title += " whose title runs on long enough to wrap onto a second line of its card";
  char file[96];
  std::snprintf(file, sizeof file, "%s/docs/tasks/%04d-task.md", name.c_str(), id);
  tree.write(file, task_text("\"id\": " + std::to_string(id) + ", \"title\": \"" + title + "\", " + members));
}

// Per task in turn: running (stale: it started long ago; or live, with its
// glow, on every other one), ready, closed this week (started some days
// before), or started this week and still open.
void tasks_write(const Temp_Tree& tree, const std::string& name, int first, int count) {
  const std::string today(today_cached());
  for (int id = first; id < first + count; ++id) {
    const std::string started = date_add_days(today, -((id / 4) % 6) - 1);
    switch (id % 4) {
      case 0:
        task_write(tree, name, id,
                   std::string("\"status\": \"in-progress\", \"running\": \"") +
                       (id % 8 == 4 ? "2099-01-05T09:00:00Z" : "2026-01-05T09:00:00Z") + "\"" +
                                       std::string(id % 8 == 0 ? ", \"branch\": \"fix/one\"" : ""));
        break;
      case 1: task_write(tree, name, id, "\"status\": \"ready\""); break;
      case 2:
        task_write(tree, name, id, "\"status\": \"" + std::string(id % 8 == 2 ? "done" : "canceled") +
                                       "\", \"started\": \"" + started + "\", \"finished\": \"" +
                                       date_add_days(today, -((id / 4) % 7)) + "\"");
        break;
      default: task_write(tree, name, id, "\"status\": \"proposed\", \"started\": \"" + started + "\""); break;
    }
  }
}

ui::Element* page_of(Window& w) { return find(w.h.ctx.root, "home"); }

// The scroll offset of Home's view in a window.
double home_offset(Window& w) {
  ui::Element* view = page_of(w);
  return view ? ui::context_scroll_session(&w.h.ctx, view->id)->scroll_y : -1;
}

int64_t home_items(ui::Element* e) {
  if (!e) return 0;
  const std::string_view s = e->struct_name;
  int64_t n = s == "Home_Card" || s == "Home_Event_Row" || s == "Home_Project_Row" || s == "Task_Row" ? 1 : 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) n += home_items(c);
  return n;
}

// The keyboard comes to the page as the view's shortcut brings it.
void page_focus(Pair& p, const std::string& what) {
  for (Window* w : {&p.full, &p.near}) {
    w->state.focus_pane = Focus_Pane::Tasks;
    w->state.rebuild = true;
  }
  p.step(what);
}

void home_states(Pair& p, float zoom) {
  const int64_t x = 300, right = 1000;
  auto at = [zoom](int64_t v) { return int64_t(std::lround(double(v) * zoom)); };
  for (Window* w : {&p.full, &p.near}) ui::context_set_zoom(&w->h.ctx, zoom);
  p.step("first frames", {}, 3);
  EXPECT_LT(home_items(p.near.h.ctx.root) * 4, home_items(p.full.h.ctx.root));
  for (float dy : {69.0f, 900.0f, 4000.0f, 15000.0f, -6000.0f})
    p.step("wheel " + std::to_string(dy), {wheel(at(x), at(400), dy)}, 30);
  p.step("to the top", {wheel(at(x), at(400), -1e7f)}, 30);
  page_focus(p, "the first card takes the focus");
  const ui::Element* focused = ui::context_find(&p.near.h.ctx, p.near.h.ctx.focused_id);
  ASSERT_TRUE(focused && focused->struct_name == "Home_Card");
  for (int i = 0; i < 3; ++i) p.step("down", {key(ui::Key::Down)}, 30);
  p.step("tab", {key(ui::Key::Tab)}, 30);
  p.step("end of the cards", {key(ui::Key::End)}, 30);
  p.step("tab past the last card", {key(ui::Key::Tab)}, 30);
  p.step("shift-tab back", {key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift})}, 30);
  p.step("up", {key(ui::Key::Up)}, 30);
  p.step("right to the same place in the next section", {key(ui::Key::Right)}, 30);
  p.step("right again", {key(ui::Key::Right)}, 30);
  p.step("end of the section", {key(ui::Key::End)}, 30);
  p.step("left", {key(ui::Key::Left)}, 30);
  p.step("home of the section", {key(ui::Key::Home)}, 30);
  p.step("wheel away from the focus", {wheel(at(x), at(400), 8000)}, 30);
  p.step("down from far above", {key(ui::Key::Down)}, 30);
  p.step("wheel away again", {wheel(at(right), at(400), 12000)}, 30);
  p.step("tab from far above", {key(ui::Key::Tab)}, 30);
  p.step("wheel back up", {wheel(at(right), at(400), -30000)}, 30);
  p.step("shift-tab from far below", {key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift})}, 30);
  p.step("right from far below", {key(ui::Key::Right)}, 30);
  p.step("wheel away", {wheel(at(x), at(400), 5000)}, 30);
  p.step("left from far above", {key(ui::Key::Left)}, 30);
  // The page's own scroll view takes the page keys.
  ui::Element* view = page_of(p.full);
  ASSERT_NE(view, nullptr);
  for (Window* w : {&p.full, &p.near}) w->h.ctx.focused_id = view->id;
  p.step("page down", {key(ui::Key::Page_Down)}, 30);
  p.step("page down", {key(ui::Key::Page_Down)}, 30);
  p.step("end", {key(ui::Key::End)}, 30);
  EXPECT_GT(home_offset(p.near), 1000);
  p.step("home", {key(ui::Key::Home)}, 30);
  p.step("tab into the page from its scroll view", {key(ui::Key::Tab)}, 30);
  p.step("hover a card", pointer(ui::Input_Event_Kind::Pointer_Move, {at(x), at(200)}), 30);
  // A move in flight: the first running task stops running, its card leaves
  // and the cards below move up; a ready task starts running.
  for (Window* w : {&p.full, &p.near}) {
    w->h.ctx.motion_mode = ui::Motion_Mode::Normal;
    Snapshot next = w->state.snapshot;
    for (Project& project : next.projects) {
      for (Task& task : project.tasks)
        if (!task.fields.running.empty()) {
          task.fields.running.clear();
          break;
        }
      for (Task& task : project.tasks)
        if (task.fields.status == "ready") {
          task.fields.status = "in-progress";
          task.fields.running = "2026-01-04T09:00:00Z";
          break;
        }
    }
    derived_remake(next);
    next.serial = snapshot_serial_next();
    snapshot_install(w->state, std::move(next));
    w->state.rebuild = true;
  }
  p.step("a move in flight", {}, 20);
  p.step("wheel while moving", {wheel(at(x), at(400), 700)}, 30);
  // A card far down the list, on screen, takes another status and goes
  // quiet for longer than all but the tasks that started running above: it
  // flies up the list, far above, from where it was painted.
  p.step("down the cards", {wheel(at(x), at(400), 2500)}, 30);
  std::string moving;
  for (ui::Element* e = ui::element_at_point(p.full.h.ctx.root, at(x), at(400)); e; e = e->parent)
    if (e->struct_name == "Home_Card") moving = std::string(e->key);
  ASSERT_TRUE(moving.starts_with("task-"));
  for (Window* w : {&p.full, &p.near}) {
    Snapshot next = w->state.snapshot;
    for (Project& project : next.projects)
      for (Task& task : project.tasks)
        if ("task-" + task.path == moving) {
          task.fields.status = "proposed";
          task.fields.running = "2026-01-04T10:00:00Z";
        }
    derived_remake(next);
    next.serial = snapshot_serial_next();
    snapshot_install(w->state, std::move(next));
    w->state.rebuild = true;
  }
  p.step("a card flies up the list", {}, 20);
  // A click on a card opens its task in the list, in both the same.
  p.step("to the top", {wheel(at(x), at(400), -1e7f)}, 30);
  p.step("click a card", click(at(x), at(200)), 3);
  EXPECT_EQ(p.near.state.view_mode, View_Mode::List);
}

// The wall clock pinned, so that the two windows, drawing one after the
// other, tell the same time of a quiet task.
int64_t pinned_now() { return int64_t(1'781'092'800) * 1'000'000'000; }  // 2026-06-10 12:00 UTC
struct Pinned_Clock {
  Pinned_Clock() {
    date_clock_set({pinned_now, nullptr});
    today_cache_reset();
  }
  ~Pinned_Clock() {
    date_clock_set({});
    today_cache_reset();
  }
};

// One project of 600 tasks: 150 running cards, a ready project, 300
// events of the week.
void one_project(float scale, float zoom) {
  Pinned_Clock clock;
  Temp_Tree tree;
  tasks_write(tree, "app", 1, 600);
  Pair p(tree, scale, View_Mode::Home);
  home_states(p, zoom);
}

// 80 projects of four tasks: as many ready projects, project rows and
// running cards.
void many_projects(float scale) {
  Pinned_Clock clock;
  Temp_Tree tree;
  for (int k = 0; k < 80; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "project-%03d", k);
    tasks_write(tree, name, 1 + k % 4, 4);
  }
  Pair p(tree, scale, View_Mode::Home);
  home_states(p, 1);
}

TEST(Windowed_Home, OneProjectDrawsAsTheFullBuildAtScaleOne) { one_project(1, 1); }
TEST(Windowed_Home, OneProjectDrawsAsTheFullBuildAtScaleTwo) {
  WINDOWED_SCALE_TWO();
  one_project(2, 1);
}
TEST(Windowed_Home, OneProjectDrawsAsTheFullBuildZoomed) { one_project(1, 1.3f); }
TEST(Windowed_Home, ManyProjectsDrawAsTheFullBuildAtScaleOne) { many_projects(1); }
TEST(Windowed_Home, ManyProjectsDrawAsTheFullBuildAtScaleTwo) {
  WINDOWED_SCALE_TWO();
  many_projects(2);
}

}  // namespace
}  // namespace varnel
