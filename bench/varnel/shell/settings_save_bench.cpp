// The frame of one arrow-key step in the list view while the settings
// folder sits on a slow disk: every fsync takes 50 ms. Each step moves the
// selection and so saves the settings; the frame is timed whole, from the
// key to the presented pixels, once with the save made on the UI thread and
// once with it handed to the settings writer, beside the frame that saves
// nothing.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "varnel/app/settings_save.h"
#include "varnel/generated_tree.h"
#include "varnel/shell/commands.h"
#include "varnel/store/task_write.h"
#include "varnel/view_frames.h"
#include "varnel/views/common/view.h"

namespace {

constexpr int task_count = 200;
constexpr int64_t width = 1280, height = 760;
constexpr int sync_ms = 50;
constexpr double frame_goal = 16.0;  // ms, the slowest step
int steps = 120;  // the first argument may give fewer
int runs = 3;     // and the second fewer runs

// Counts the syncs the UI thread itself waited for.
struct Slow_Fs : varnel::File_System {
  std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> ui_syncs{0};
  int sync_fd(int fd) override {
    if (std::this_thread::get_id() == ui) ++ui_syncs;
    std::this_thread::sleep_for(std::chrono::milliseconds(sync_ms));
    return File_System::sync_fd(fd);
  }
};

struct Run {
  Summary frame;
  int64_t moved = 0;
  int ui_syncs = 0;
};

enum class Save { None, Ui_Thread, Writer_Thread };
constexpr const char* save_names[] = {"not at all (the frame alone)", "on the UI thread", "by the writer thread"};

Run run_once(const std::string& root, const std::string& settings, Save save) {
  Slow_Fs fs;
  varnel::Settings_Writer writer;
  varnel::App_State state;
  state_load(state, root, varnel::View_Mode::List);
  if (save != Save::None) state.preferences_path = settings;
  state.settings_fs = &fs;
  if (save == Save::Writer_Thread) {
    varnel::settings_writer_start(writer, fs);
    state.settings_writer = &writer;
  }
  View_Window w(width, height, 1.0f, 4);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  w.step(state);
  varnel::focus_tasks(state);  // the arrow keys go to the list
  w.settle(state);
  const int64_t start = state.selected_task;
  std::vector<double> frames;
  for (int i = 0; i < steps; ++i) {
    ui::Input_Event down;
    down.kind = ui::Input_Event_Kind::Key_Down;
    down.key = ui::Key::Down;
    auto t0 = std::chrono::steady_clock::now();
    w.step(state, {&down, 1});
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // Key repeat's pace: the disk gets the time a held key gives it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  Run out{summarise(frames), state.selected_task - start, fs.ui_syncs.load()};
  varnel::settings_writer_stop(writer);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  counts_read(argc, argv, steps, runs);
  const std::string root = make_one_project(task_count, {"proposed", "ready", "in-progress"});
  const std::string settings = root + "/settings.json";
  bool all_moved = true;
  std::vector<double> threaded_max;
  for (Save save : {Save::None, Save::Ui_Thread, Save::Writer_Thread}) {
    const bool threaded = save == Save::Writer_Thread;
    std::printf("arrow-key step in the list view: %d tasks, %lldx%lld at scale 1, every fsync %d ms, %d steps "
                "30 ms apart, saved %s, %d runs\n",
                task_count, static_cast<long long>(width), static_cast<long long>(height), sync_ms, steps,
                save_names[int(save)], runs);
    for (int k = 0; k < runs; ++k) {
      Run r = run_once(root, settings, save);
      all_moved = all_moved && r.moved == steps;
      if (threaded) threaded_max.push_back(r.frame.max);
      std::printf("  run %d: whole frame median %6.2f ms, p90 %6.2f ms, max %6.2f ms; selection moved %lld rows; "
                  "the UI thread waited for %d fsyncs\n",
                  k + 1, r.frame.median, r.frame.p90, r.frame.max, static_cast<long long>(r.moved), r.ui_syncs);
    }
  }
  std::printf("  every step moved the selection one row: %s\n", all_moved ? "yes" : "NO, the frames measured no step");
  const double worst = summarise(threaded_max).median;
  std::printf("  goal: every step's frame under %.0f ms with the writer thread: slowest step %.2f ms (median of the "
              "runs): %s\n",
              frame_goal, worst, verdict(all_moved && under(worst, frame_goal)));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return bench_exit();
}
