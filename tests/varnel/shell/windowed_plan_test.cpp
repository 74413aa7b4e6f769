// The plan makes only the chain cards, columns, cards and pane rows near
// what it shows. Two windows over the same project, one making everything
// and one making what is near the view, take the same input frame by frame
// through the program's own build and draw the same pixels: the map scrolled
// over a long chain, a fan of 119 cards under one task, many short chains
// and the loose cards; the long chain's strip scrolled sideways; picks by
// click, Ctrl-click and "Plan all"; the keyboard's moves far along a column
// and across chains; a move in flight; at a zoom of 130 % and scales 1 and 2.
#include <gtest/gtest.h>

#include "windowed_pair.h"

namespace varnel {
namespace {

using namespace windowed;

// One chain of 120 steps, one task blocking 119 others, 40 chains of four
// and 300 loose tasks, with titles of one, two and three lines: far more
// than a view shows, few enough for a sanitizer's build of both windows.
void plan_project_write(const Temp_Tree& tree) {
  auto write = [&](int id, const std::string& blocked_by) {
    std::string title = "Task " + std::to_string(id);
    if (id % 3 == 0) title += " whose title runs on long enough to wrap onto a second line in a card";
    if (id % 7 == 0) title += " and then so much further that even the second line cannot hold all of it";
    std::string members = "\"id\": " + std::to_string(id) + ", \"title\": \"" + title + "\", \"status\": \"ready\"";
    if (id % 5 == 0) members += ", \"area\": \"ui\"";
    if (!blocked_by.empty()) members += ", \"blocked_by\": [" + blocked_by + "]";
    char name[64];
    std::snprintf(name, sizeof name, "app/docs/tasks/%04d-task.md", id);
    tree.write(name, task_text(members));
  };
  for (int id = 1; id <= 120; ++id) write(id, id > 1 ? std::to_string(id - 1) : "");
  for (int id = 401; id <= 520; ++id) write(id, id > 401 ? "401" : "");
  for (int id = 701; id <= 860; ++id) write(id, (id - 701) % 4 != 0 ? std::to_string(id - 1) : "");
  for (int id = 1101; id <= 1400; ++id) write(id, "");
}

ui::Input_Event sideways(int64_t x, int64_t y, float dx) {
  ui::Input_Event ev = wheel(x, y, 0);
  ev.delta_x = dx;
  return ev;
}

// A card of the map in sight of the full window near (`x`, `y`), in window units.
ui::Point card_near(Window& w, int64_t x, int64_t y, float zoom) {
  for (int64_t dy = 0; dy < 300; dy += 6)
    for (int64_t at : {y + dy, y - dy})
      for (int64_t cx = x; cx < x + 800; cx += 30) {
        const int64_t wx = cx % 840 + 40;
        const auto tx = int64_t(double(wx) / zoom), ty = int64_t(double(at) / zoom);
        for (ui::Element* e = ui::element_at_point(w.h.ctx.root, tx, ty); e; e = e->parent)
          if (e->struct_name == "Task_Row") return {wx, at};
      }
  return {-1, -1};
}

// Both windows' keyboard focus is on an element of the same key.
std::string focus_key(Window& w) {
  ui::Element* f = ui::context_find(&w.h.ctx, w.h.ctx.focused_id);
  return f ? std::string(f->key) : std::string("(none)");
}

void plan_states(float scale, float zoom) {
  Temp_Tree tree;
  plan_project_write(tree);
  Pair p(tree, scale, View_Mode::Plan);
  for (Window* w : {&p.full, &p.near}) ui::context_set_zoom(&w->h.ctx, zoom);
  p.step("first frames", {}, 3);
  // The windowed build makes a small share of the cards.
  EXPECT_LT(task_rows(p.near.h.ctx.root) * 10, task_rows(p.full.h.ctx.root));
  const int64_t x = 300, y = 400;
  // The long chain's strip, sideways.
  for (float dx : {700.0f, 9000.0f, 40000.0f, -25000.0f}) p.step("sideways " + std::to_string(dx), {sideways(x, y, dx)}, 3);
  for (float dy : {300.0f, 3000.0f, 20000.0f, -8000.0f, 1e6f, -30000.0f, -1e6f})
    p.step("wheel " + std::to_string(dy), {wheel(x, y, dy)}, 3);
  p.step("sideways again", {sideways(x, y, 12000.0f)}, 3);
  // Picks: a click picks a card and all upstream of it, Ctrl-click adds one.
  ui::Point at = card_near(p.full, x, y, zoom);
  ASSERT_GE(at.x, 0);
  p.step("click a card of the long chain", click(at.x, at.y), 3);
  p.step("down to the fan", {wheel(x, y, 1500)}, 3);
  at = card_near(p.full, x + 300, y, zoom);
  if (at.x >= 0) p.step("ctrl-click adds one", click(at.x, at.y, ui::Modifiers{ui::Modifier::Control}), 3);
  // The keyboard: from a card of the fan far down its column and back, over
  // to the next chain, sideways.
  at = card_near(p.full, x + 300, y, zoom);
  if (at.x < 0) at = card_near(p.full, x, y, zoom);
  ASSERT_GE(at.x, 0);
  p.step("click a card", click(at.x, at.y), 3);
  // The keyboard comes to the plan as the shortcut that focuses the tasks
  // does: on the selected task's card.
  auto keys = [&p](const std::string& what, ui::Input_Event ev, int times) {
    for (int i = 0; i < times; ++i) {
      p.step(what, {ev}, 4);
      ASSERT_EQ(focus_key(p.full), focus_key(p.near)) << what;
    }
  };
  auto cards_focus = [&p](const std::string& what) {
    for (Window* w : {&p.full, &p.near}) {
      task_pane_focus(w->state);
      w->state.rebuild = true;
    }
    p.step(what, {}, 3);
    ui::Element* f = ui::context_find(&p.near.h.ctx, p.near.h.ctx.focused_id);
    ASSERT_TRUE(f && f->struct_name == "Task_Row") << what;
  };
  cards_focus("the selected card takes the focus");
  keys("end", key(ui::Key::End), 1);
  keys("down to the next chain", key(ui::Key::Down), 1);
  keys("up", key(ui::Key::Up), 1);
  keys("home", key(ui::Key::Home), 1);
  keys("left", key(ui::Key::Left), 1);
  keys("right", key(ui::Key::Right), 1);
  keys("down", key(ui::Key::Down), 3);
  keys("tab", key(ui::Key::Tab), 3);
  keys("shift-tab", key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift}), 4);
  // Far from the focused card, the keys still start from it.
  p.step("wheel away from the focus", {wheel(x, y, 9000)}, 3);
  keys("tab from the card far above", key(ui::Key::Tab), 1);
  p.step("wheel away once more", {wheel(x, y, 9000)}, 3);
  keys("shift-tab from the card far above", key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift}), 1);
  p.step("wheel away again", {wheel(x, y, 9000)}, 3);
  keys("down from the card far above", key(ui::Key::Down), 1);
  p.step("wheel away the other way", {wheel(x, y, -30000)}, 3);
  keys("end from far below", key(ui::Key::End), 1);
  keys("down across chains", key(ui::Key::Down), 3);
  keys("right along the long chain", key(ui::Key::Right), 1);
  // The long chain: the focus walks along it and its strip follows.
  p.step("to the top", {wheel(x, y, -1e6f)}, 3);
  at = card_near(p.full, x, 200, zoom);
  ASSERT_GE(at.x, 0);
  p.step("click a card of the long chain", click(at.x, at.y), 3);
  cards_focus("its card takes the focus");
  keys("right", key(ui::Key::Right), 6);
  p.step("sideways away from the focus", {sideways(x, 200, 20000.0f)}, 3);
  keys("right from the card far to the left", key(ui::Key::Right), 1);
  keys("tab from it", key(ui::Key::Tab), 1);
  p.step("sideways away again", {sideways(x, 200, -20000.0f)}, 3);
  keys("shift-tab from the card far to the right", key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift}), 1);
  keys("left", key(ui::Key::Left), 1);
  // Into the pane's rows, which run on far below its bottom, from its
  // "Copy plan" button, and back out over the first of them.
  p.step("to the top once more", {wheel(x, y, -1e6f)}, 30);
  ui::Element* long_all = find(p.full.h.ctx.root, "plan-all");  // the long chain comes first
  ASSERT_NE(long_all, nullptr);
  ASSERT_GT(long_all->bounds.t, 0);
  const ui::Point long_mid = centre_of(long_all->bounds);
  p.step("plan all of the long chain",
         click(int64_t(std::lround(double(long_mid.x) * zoom)), int64_t(std::lround(double(long_mid.y) * zoom))), 3);
  ui::Element* copy = find(p.full.h.ctx.root, "copy");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(find(find(p.near.h.ctx.root, "plan-pane"), "phase-gap-0"), nullptr) << "the picks run on below the pane";
  for (Window* w : {&p.full, &p.near}) w->h.ctx.focused_id = copy->id;
  keys("shift-tab into the pane's last rows", key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift}), 3);
  keys("tab back", key(ui::Key::Tab), 2);
  cards_focus("back to the cards");
  // "Plan all" of a chain in sight.
  p.step("down the chains", {wheel(x, y, 4000)}, 3);
  ui::Element* all = nullptr;
  for (int64_t ty = 200; ty < 700 && !all; ty += 10)
    for (ui::Element* e = ui::element_at_point(p.full.h.ctx.root, int64_t(double(x + 500) / zoom), int64_t(double(ty) / zoom)); e && !all; e = e->parent)
      if (e->key == "plan-all") all = e;
  if (!all) all = find(p.full.h.ctx.root, "plan-all");
  ASSERT_NE(all, nullptr);
  const ui::Point mid = centre_of(all->bounds);
  p.step("plan all", click(int64_t(std::lround(double(mid.x) * zoom)), int64_t(std::lround(double(mid.y) * zoom))), 3);
  // The loose cards at the bottom, and a move in flight: a task on screen
  // changes status, the layout reorders and the cards move.
  p.step("to the loose cards", {wheel(x, y, 1e6f)}, 3);
  p.step("up a little", {wheel(x, y, -2000)}, 3);
  at = card_near(p.full, x, y, zoom);
  ASSERT_GE(at.x, 0);
  p.step("click a loose card", click(at.x, at.y), 3);
  cards_focus("the loose card takes the focus");
  p.step("down", {key(ui::Key::Down)}, 3);
  p.step("end of the loose column", {key(ui::Key::End)}, 6);
  p.step("home of the loose column", {key(ui::Key::Home)}, 6);
  p.step("right", {key(ui::Key::Right)}, 3);
  p.step("wheel away from the loose focus", {wheel(x, y, -6000)}, 3);
  p.step("tab from the loose card far below", {key(ui::Key::Tab)}, 6);
  p.step("shift-tab back", {key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift})}, 6);
  p.step("shift-tab once more", {key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift})}, 6);
  for (Window* w : {&p.full, &p.near}) {
    w->h.ctx.motion_mode = ui::Motion_Mode::Normal;
    status_change(w->state, size_t(w->state.selected_task), "in-progress");
  }
  p.step("a move in flight", {}, 12);
  p.step("to the top", {wheel(x, y, -1e6f)}, 12);
}

TEST(Windowed_Plan, DrawsAsTheFullBuildAtScaleOne) { plan_states(1, 1); }
TEST(Windowed_Plan, DrawsAsTheFullBuildAtScaleTwo) {
  WINDOWED_SCALE_TWO();
  plan_states(2, 1);
}
TEST(Windowed_Plan, DrawsAsTheFullBuildZoomed) { plan_states(1, 1.3f); }

}  // namespace
}  // namespace varnel
