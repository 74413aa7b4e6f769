// A drop on the board that rewrites 2,000 task files: one project of 2,400
// tasks, 2,000 of them "in-progress", in a 1280 x 760 window at scale 1 on
// 4 rendering threads. A card of the "proposed" column is dragged to the top
// of the "in-progress" column and dropped, so every card there takes a new
// order. The window goes on as it would with a user at it: one frame every
// 16 ms, each with a pointer move, until the frame that shows the written
// result. Figures: every frame's time from the drop on while the files are
// written, how long after the drop they were all written, and the frames
// after that up to the one that shows the result (the files read again off
// the frame meanwhile): no frame of them all, that one included, may pass
// the goal. For comparison, the same
// rewrites one after another on one thread, as the frame used to write them.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "varnel/generated_tree.h"
#include "varnel/app/reload.h"
#include "varnel/shell/app_loop.h"
#include "varnel/store/dates.h"
#include "varnel/store/edit_writer.h"
#include "varnel/view_frames.h"

namespace {

constexpr int task_count = 2'400;  // 2,000 in progress, 400 proposed
constexpr int64_t width = 1280, height = 760;
int runs = 3;  // the second argument may give fewer
constexpr double frame_goal = 33;        // ms, no frame from the drop to the one that shows the result
constexpr double written_goal = 1000;    // ms, from the drop to the last file written
constexpr size_t files_wanted = 2'000;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// When the last writer was done, as its wake tells; 0 until then.
std::atomic<int64_t> woken_ns{0};
int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
void wake(void*) { woken_ns = now_ns(); }

struct Run {
  size_t files = 0;        // rewritten by the drop
  size_t failures = 0;     // "Could not save" in the status line
  double drop = 0;         // the frame of the drop, ms
  double longest = 0;      // the longest frame from the drop while the files are written, ms
  double median = 0;       // the median of those frames, ms
  int frames = 0;          // frames run meanwhile
  double reload = 0;       // the longest frame after the writes up to the one that shows the result, ms
  int reloading = 0;       // those frames
  double written = 0;      // ms from the drop until every file was written
  double shown = 0;        // ms from the drop until the frame that reloaded
  bool woke = false;       // the writers woke the window
  std::vector<varnel::Task_Edit> edits;
};

ui::Element* first_card(ui::Element* e) {
  if (!e) return nullptr;
  if (e->struct_name == "Task_Row") return e;
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (ui::Element* card = first_card(c)) return card;
  return nullptr;
}

ui::Point centre_of(ui::Rect r) { return {(r.l + r.r) / 2, (r.t + r.b) / 2}; }

Run run_once(const std::string& root) {
  varnel::App_State state;
  state_load(state, root, varnel::View_Mode::Board);
  varnel::own_reload(state);  // as the window starts: the change signature taken
  state.edit_writer.wake = wake;
  View_Window w(width, height, 1.0f, 4);
  w.step(state);
  w.settle(state);
  ui::Element* from = first_card(w.find("column-proposed", "Board_Column"));
  ui::Element* to = first_card(w.find("column-in-progress", "Board_Column"));
  if (!from || !to) {
    std::fprintf(stderr, "board drop benchmark: the board shows no card in its first or third column\n");
    std::exit(1);
  }
  const ui::Point start = centre_of(from->bounds);
  const ui::Point end{centre_of(to->bounds).x, to->bounds.t + 2};
  ui::Input_Event press = pointer_event(ui::Input_Event_Kind::Pointer_Down, start.x, start.y);
  w.step(state, {&press, 1});
  constexpr int drag_frames = 12;
  for (int i = 1; i <= drag_frames; ++i) {
    ui::Input_Event move = pointer_event(ui::Input_Event_Kind::Pointer_Move, start.x + (end.x - start.x) * i / drag_frames,
                                         start.y + (end.y - start.y) * i / drag_frames);
    w.step(state, {&move, 1});
  }
  Run out;
  state.status_message.clear();
  woken_ns = 0;
  ui::Input_Event release = pointer_event(ui::Input_Event_Kind::Pointer_Up, end.x, end.y);
  const Clock::time_point dropped = Clock::now();
  out.drop = w.step(state, {&release, 1}).total();
  varnel::Edit_Writer& writer = state.edit_writer;
  out.files = writer.files.size();
  out.edits = writer.edits;  // the writers only read them
  std::vector<double> frames{out.drop};
  // Once the files are written, the frame that collects them may read them
  // ahead of the one that installs them: every frame up to that one counts.
  for (int i = 0; varnel::edit_writer_busy(writer) || state.reload_ahead.started; ++i) {
    const Clock::time_point frame_start = Clock::now();
    const bool writing = varnel::edit_writer_busy(writer);
    // The pointer wanders over the board meanwhile.
    ui::Input_Event move = pointer_event(ui::Input_Event_Kind::Pointer_Move, end.x + (i % 40) * 4, end.y + (i % 40) * 6);
    const double frame = w.step(state, {&move, 1}).total();
    if (varnel::edit_writer_busy(writer)) {
      frames.push_back(frame);
    } else {
      if (writing) out.reloading = 0;
      out.reload = std::max(writing ? 0.0 : out.reload, frame);
      ++out.reloading;
      out.shown = ms_since(dropped);
    }
    const double spent = ms_since(frame_start);
    if (spent < 16) std::this_thread::sleep_for(std::chrono::microseconds(int64_t((16 - spent) * 1000)));
  }
  if (out.shown == 0) out.shown = ms_since(dropped);
  out.woke = woken_ns != 0;
  const int64_t dropped_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(dropped.time_since_epoch()).count();
  out.written = out.woke ? double(woken_ns - dropped_ns) / 1e6 : out.shown;
  out.frames = int(frames.size());
  Summary s = summarise(frames);
  out.longest = s.max;
  out.median = s.median;
  out.failures = state.status_message.find("Could not save") != std::string::npos;
  varnel::edit_writer_collect(writer);
  return out;
}

// The same rewrites in queue order on this thread, as the frame wrote them
// before the writers: ms.
double serial_ms(const std::vector<varnel::Task_Edit>& edits) {
  const std::string today = varnel::local_today();
  const Clock::time_point start = Clock::now();
  for (const varnel::Task_Edit& edit : edits) varnel::task_write(edit, today);
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  int unused = 0;
  counts_read(argc, argv, unused, runs);
  const std::string root = make_one_project(task_count, {"proposed", "in-progress", "in-progress", "in-progress",
                                                         "in-progress", "in-progress"});
  std::printf("board drop: %d tasks, %d in progress, %lldx%lld at scale 1, 4 rendering threads; a card dropped on the "
              "top of the in-progress column, then a frame every 16 ms with a pointer move; %d runs\n",
              task_count, task_count * 5 / 6, static_cast<long long>(width), static_cast<long long>(height), runs);
  std::vector<Run> all;
  for (int k = 0; k < runs; ++k) {
    all.push_back(run_once(root));
    const Run& r = all.back();
    std::printf("  run %d: %zu files rewritten%s; drop frame %.2f ms; %d frames while they were written, median %.2f ms, "
                "longest %.2f ms; all written %.0f ms after the drop; then %d frames up to the one that shows the "
                "result, longest %.2f ms, the result shown %.0f ms after the drop; woken by the writers: %s\n",
                k + 1, r.files, r.failures ? " (WITH FAILURES)" : "", r.drop, r.frames, r.median, r.longest, r.written,
                r.reloading, r.reload, r.shown, r.woke ? "yes" : "no");
  }
  const double serial = serial_ms(all.back().edits);
  std::printf("  the same %zu rewrites one after another on one thread (the frame's old way): %.0f ms\n",
              all.back().edits.size(), serial);
  bool whole = !all.empty();
  for (const Run& r : all) whole = whole && r.files >= files_wanted && !r.failures;
  const double longest = median_over(all, [](const Run& r) { return r.longest; });
  const double reload = median_over(all, [](const Run& r) { return r.reload; });
  const double worst = std::max(longest, reload);
  const double written = median_over(all, [](const Run& r) { return r.written; });
  std::printf("  every run rewrote at least %zu files without a failure: %s\n", files_wanted, whole ? "yes" : "NO");
  std::printf("  goal: no frame over %.0f ms from the drop to the frame that shows the result: longest while the files "
              "are written %.2f ms, from then to the frame that shows it %.2f ms (medians of the runs): %s\n",
              frame_goal, longest, reload, verdict(whole && at_most(worst, frame_goal)));
  std::printf("  goal: all written within %.0f ms of the drop: %.0f ms (median of the runs): %s\n\n", written_goal,
              written, verdict(whole && at_most(written, written_goal)));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return whole && at_most(worst, frame_goal) && at_most(written, written_goal) ? 0 : 1;
}
