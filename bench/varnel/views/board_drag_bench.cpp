// The board over one project of 10,000 tasks in its five status columns in a
// 1280 x 760 window at scales 1 and 2, on 4 rendering threads: a card of the
// first column pressed and dragged across two columns to the third, one
// pointer move per frame, then dropped. Per frame of the drag the
// build-and-layout, paint and raster times and the share of tiles
// rasterised, from the program's own main-window build; and the build of
// the list over the same tasks scrolled by one row, which a drag frame's is
// held to.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "varnel/generated_tree.h"
#include "varnel/view_frames.h"

namespace {

constexpr int task_count = 10'000;
constexpr int64_t width = 1280, height = 760;
int drag_frames = 120;  // the first argument may give fewer, for profiling
int runs = 3;          // and the second fewer runs
constexpr double tile_goal = 15;   // percent of the tiles per frame
constexpr double frame_goal = 16;  // ms, the whole frame
constexpr double p95_goal = 16.7;  // ms, the 95th percentile of the whole frame
constexpr double build_goal = 2;   // times the list's build of a one-row scroll step

struct Run : View_Run {
  Frame_Sample drop;
  int64_t cards = 0;  // the cards of the last drag frame's tree
  bool moved = false;
};

ui::Element* first_card(ui::Element* e) {
  if (!e) return nullptr;
  if (e->struct_name == "Task_Row") return e;
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (ui::Element* card = first_card(c)) return card;
  return nullptr;
}

int64_t card_count(const ui::Element* e) {
  int64_t n = e->struct_name == "Task_Row" ? 1 : 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) n += card_count(c);
  return n;
}

ui::Point centre_of(ui::Rect r) { return {(r.l + r.r) / 2, (r.t + r.b) / 2}; }

Run run_once(const std::string& root, float scale) {
  varnel::App_State state;
  state_load(state, root, varnel::View_Mode::Board);
  View_Window w(width, height, scale, 4);
  Run out;
  out.first = w.step(state);
  w.settle(state);
  ui::Element* from = w.find("column-proposed", "Board_Column");
  ui::Element* to = w.find("column-in-progress", "Board_Column");
  ui::Element* card = first_card(from);
  if (!from || !to || !card) {
    std::fprintf(stderr, "board drag benchmark: the board shows no card in its first column\n");
    std::exit(1);
  }
  const std::string path(card->key);
  const ui::Point start = centre_of(card->bounds);
  const ui::Point end{centre_of(to->bounds).x, start.y + 160};
  ui::Input_Event press = pointer_event(ui::Input_Event_Kind::Pointer_Down, start.x, start.y);
  w.step(state, {&press, 1});
  std::vector<Frame_Sample> frames;
  for (int i = 1; i <= drag_frames; ++i) {
    const int64_t x = start.x + (end.x - start.x) * i / drag_frames, y = start.y + (end.y - start.y) * i / drag_frames;
    ui::Input_Event move = pointer_event(ui::Input_Event_Kind::Pointer_Move, x, y);
    frames.push_back(w.step(state, {&move, 1}));
  }
  out.cards = card_count(w.ctx.root);
  out.moved = state.board.drag.active && state.board.drag.target_column == 2;
  ui::Input_Event release = pointer_event(ui::Input_Event_Kind::Pointer_Up, end.x, end.y);
  out.drop = w.step(state, {&release, 1});
  out.frames = run_summary(frames);
  return out;
}

// What the drag's build is held to: the list of the same tasks scrolled by
// one row a frame, motion off, whose build makes the rows on screen alone.
// The median of its frames' build and layout.
double list_step_build(const std::string& root, float scale) {
  varnel::App_State state;
  state_load(state, root, varnel::View_Mode::List);
  View_Window w(width, height, scale, 4);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  w.step(state);
  w.settle(state);
  int64_t pitch = 0;
  ui::Point centre;
  if (!list_geometry(w, pitch, centre)) {
    std::fprintf(stderr, "board drag benchmark: the list shows no two rows\n");
    std::exit(1);
  }
  std::vector<Frame_Sample> frames;
  for (int i = 0; i < drag_frames; ++i) {
    ui::Input_Event wheel = pointer_event(ui::Input_Event_Kind::Wheel, centre.x, centre.y);
    wheel.delta_y = float(pitch);
    frames.push_back(w.step(state, {&wheel, 1}));
  }
  return run_summary(frames).build.median;
}

}  // namespace

int main(int argc, char** argv) {
  counts_read(argc, argv, drag_frames, runs);
  const std::string root =
      make_one_project(task_count, {"proposed", "ready", "in-progress", "done", "canceled"});
  for (float scale : {1.0f, 2.0f}) {
    std::printf("board card drag: %d tasks in five columns, %lldx%lld at scale %.0f, 4 rendering threads, "
                "%d frames of dragging from the first column to the third, %d runs\n",
                task_count, static_cast<long long>(width), static_cast<long long>(height), scale, drag_frames, runs);
    std::vector<Run> all;
    for (int k = 0; k < runs; ++k) {
      all.push_back(run_once(root, scale));
      const Run& r = all.back();
      std::printf("  run %d: first frame %7.2f ms; drag frame median %6.2f ms (build %6.2f, paint %5.2f, raster %5.2f), "
                  "tiles median %5.2f %%; %lld cards built; over the third column: %s; drop frame %.2f ms\n",
                  k + 1, r.first.total(), r.frames.total.median, r.frames.build.median, r.frames.paint.median,
                  r.frames.raster.median, r.frames.tiles.median, static_cast<long long>(r.cards), r.moved ? "yes" : "NO",
                  r.drop.total());
    }
    runs_print("drag", all);
    // Frames of a drag that never reached the third column measure no drag.
    bool moved = !all.empty();
    for (const Run& r : all) moved = moved && r.moved;
    std::printf("  every run dragged the card over the third column: %s\n",
                moved ? "yes" : "NO, the frames measured no drag");
    const double tiles_median = median_over(all, [](const Run& r) { return r.frames.tiles.median; });
    const double tiles_max = median_over(all, [](const Run& r) { return r.frames.tiles.max; });
    const double frame = median_over(all, [](const Run& r) { return r.frames.total.median; });
    const double frame_p90 = median_over(all, [](const Run& r) { return r.frames.total.p90; });
    std::printf("  goal: under %.0f %% of the tiles per frame: median %.2f %%, max %.2f %% (medians of the runs): %s\n",
                tile_goal, tiles_median, tiles_max, verdict(moved && under(tiles_max, tile_goal)));
    std::printf("  goal: whole frame under %.0f ms: median %.2f ms, p90 %.2f ms (medians of the runs): %s\n",
                frame_goal, frame, frame_p90, verdict(moved && under(frame, frame_goal)));
    // Only the cards near each column's viewport are made: a drag frame costs what is on screen.
    const double frame_p95 = median_over(all, [](const Run& r) { return r.frames.total.p95; });
    std::printf("  goal: drag frame at %d cards, p95 within %.1f ms: %.2f ms (median of the runs): %s\n", task_count,
                p95_goal, frame_p95, verdict(moved && at_most(frame_p95, p95_goal)));
    // A drag frame builds the cards on screen, as a scroll step of the list
    // builds its rows: no pass over every card of a column.
    std::vector<double> list_builds;
    for (int k = 0; k < runs; ++k) list_builds.push_back(list_step_build(root, scale));
    const double list_build = median_of(list_builds);
    const double drag_build = median_over(all, [](const Run& r) { return r.frames.build.median; });
    std::printf("  goal: drag frame build+layout within %.0fx the list's one-row scroll step's: %.2f ms against "
                "%.2f ms, %.1fx (medians of the runs): %s\n\n",
                build_goal, drag_build, list_build, ratio_of(drag_build, list_build),
                verdict(moved && at_most(drag_build, build_goal * list_build)));
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return bench_exit();
}
