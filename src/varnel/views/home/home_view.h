#pragma once
// The home view: across all projects, what runs now (stale cards first),
// what is ready to start, what was started or closed in the last seven
// days, and per-project counts with the statistics. The models here are
// pure functions of the snapshot; `build_home` turns them into elements and
// acts on the pass's activations and arrow keys.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/app/home_state.h"
#include "varnel/views/home/home_elements.h"

namespace varnel {

struct Home_Running {
  int64_t project = 0, task = 0;
  int64_t start = 0;  // the `running` time; 0 when it does not parse
  int64_t quiet = 0;  // nanoseconds since the later of start and the file's time
  bool stale = false;
};

struct Home_Ready {
  int64_t project = 0;
  std::vector<int64_t> tasks;  // in project order
};

struct Home_Event {
  int64_t project = 0, task = 0;
  Home_Event_Kind kind = Home_Event_Kind::Finished;
  std::string_view date;  // the first ten bytes of the date text
  int64_t id = 0;
};

struct Home_Day {
  std::string_view date;
  std::vector<Home_Event> events;
};

struct Home_List;

// One keyboard stop of the page; sections: 0 running cards, 1 ready rows and
// "more" buttons, 2 event rows, 3 project rows, 4 the statistics' rows. A
// stop a long list left unmade has no element: it is its list's item, and
// the stop within it (a ready project's row or its "more" button).
struct Home_Focus_Item {
  ui::Element* element = nullptr;
  int64_t section = 0;
  Home_List* list = nullptr;
  int64_t item = 0, part = 0;
};

inline constexpr int64_t home_recent_days = 7;
inline constexpr size_t home_ready_shown = 5;

// Open tasks with a `running` text, stale first (longest quiet first), then
// live ones by start (untimed last), else in discovery order. A threshold
// below one hour means four hours.
std::vector<Home_Running> home_running(const Snapshot& snapshot, const Home& home, int64_t now_ns,
                                       int64_t stale_hours);
// "<1m", "%dm", "%dh" or "%dh %dm", "%dd %dh".
std::string home_quiet_text(int64_t quiet_ns);
// Per project with any, the tasks that can start, without load errors.
std::vector<Home_Ready> home_ready(const Connections& connections, const Snapshot& snapshot);
// The events of today and the six days before it, newest first, cut into days.
std::vector<Home_Day> home_recent(const Snapshot& snapshot, std::string_view today);
// The projects with at least one task, with their counts.
std::vector<Home_Project> home_projects(const Snapshot& snapshot, const std::vector<Home_Running>& running,
                                        const std::vector<Home_Ready>& ready);

// Builds the view under the main window's scene and applies the pass's actions.
void build_home(ui::Element* parent, App_State& state);
// Opens a task in the List view; out-of-range references do nothing.
void home_open_task(ui::Context* ctx, App_State& state, Task_Ref ref);

}  // namespace varnel
