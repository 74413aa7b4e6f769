#pragma once
// The move animation's record in the application state and the upkeep the
// reload and the window do on it: what is remembered of the tasks to see
// which changed between two snapshots, where each row was last painted, the
// running moves and the elements registered by a build. Rows are recognised
// from frame to frame by their move key, the FNV-1a 64 of the task file's
// path (or of a fixed key text for elements that are not tasks).
//
// Lifetimes: `places`, `active`, `changed`, `tint_next`, `tinted` and
// `baseline` live as long as the program; `rows` and `strips` are begun anew
// by every build in the frame arena and hold pointers valid for that build
// only, so a build of 10,000 rows makes no allocation of its own; the index
// of its rows by element keeps its table from build to build.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "ui/types.h"

namespace ui {
struct Context;
struct Element;
struct Painter;
}  // namespace ui

namespace varnel {

struct App_State;
struct Snapshot;

// What is remembered of one task to notice its changes.
struct Task_Trace {
  uint64_t path_hash = 0;  // by `change_path_hash`
  int64_t id = 0;
  uint64_t path_end = 0;  // in `Task_Traces::paths`; the path begins where the previous trace's ends
  uint32_t project = 0;   // in `Task_Traces::projects`
  uint32_t status = 0;    // in `Task_Traces::statuses`
};

// The traces of a snapshot's tasks, which outlive it: a reload compares them
// with the next snapshot after the old one is gone. Their texts lie in a few
// blocks, so that a comparison of thousands of traces reads them one after
// another instead of three strings of each in the heap.
struct Task_Traces {
  std::vector<Task_Trace> traces;
  std::string paths;  // every trace's path, one after another
  std::vector<std::string> projects;
  std::vector<std::string> statuses;

  size_t size() const { return traces.size(); }
  bool empty() const { return traces.empty(); }
  std::string_view path(size_t j) const {
    const size_t begin = j == 0 ? 0 : size_t(traces[j - 1].path_end);
    return std::string_view(paths).substr(begin, size_t(traces[j].path_end) - begin);
  }
  std::string_view project(size_t j) const { return projects[traces[j].project]; }
  std::string_view status(size_t j) const { return statuses[traces[j].status]; }
};

// Paths viewed in the traces and the snapshot compared, valid while both
// live: the changes are applied at once, and a reload that renamed ten
// thousand files would otherwise copy twenty thousand paths only to hash them.
struct Task_Changes {
  std::vector<std::string_view> changed;  // present before and after, status differs
  std::vector<std::string_view> added;
  std::vector<std::string_view> removed;
  std::vector<std::pair<std::string_view, std::string_view>> relocated;  // {old path, new path}
};

struct Move_Place {
  ui::Rect rect;
  int64_t seen = 0;  // `paints` + 1 when painted: equals `paints` for the last completed paint
};

struct Move {
  ui::Rect from;
  bool flying = false;    // painted above the whole scene
  bool ghost = false;     // its task has no element any more
  bool entering = false;  // a new row: fades in
  bool surface = false;   // a panel whose edges interpolate
  float seconds = 0;
};

using Move_Paint = void (*)(ui::Element*, const ui::Painter&);

struct Move_Tracked {
  ui::Element* element = nullptr;
  uint64_t key = 0;
  Move_Paint paint = nullptr;  // the element's own paint; none for a subtree
  bool surface = false;
  bool ghost = false;
  bool subtree = false;
  uint64_t strip = 0;  // ghosts: hash of the task's status, the folded strip it flies into
};

template <class T>
using Move_Map = absl::flat_hash_map<uint64_t, T>;

// A list in the frame arena of the build that began it; it grows by doubling
// (the outgrown block stays in the arena until the pass ends). Only for
// trivially copyable records.
template <class T>
struct Frame_List {
  T* data = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  ui::Context* ctx = nullptr;
  int64_t frame = 0;  // the context's pass that began it

  T* begin() const { return data; }
  T* end() const { return data + count; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](size_t i) const { return data[i]; }
};

// Where the rows of a build are found by element, made when first asked
// after the rows changed.
struct Move_Index {
  absl::flat_hash_map<uint64_t, uint32_t> table;  // element address to row index
  const Move_Tracked* made_for = nullptr;  // the rows' storage and count it was made for
  size_t made_count = 0;
};

// The folded strips of a build by the hash of their status; a board has a
// few.
struct Move_Strip {
  uint64_t status = 0;
  ui::Element* strip = nullptr;
};

struct Move_Strips {
  Frame_List<Move_Strip> list;
  ui::Element* find(uint64_t status) const;
  size_t count(uint64_t status) const { return find(status) ? 1 : 0; }
};

struct Moves {
  // ---- for the life of the program
  Move_Map<Move_Place> places;
  Move_Map<Move> active;
  Move_Map<bool> changed;    // keys whose rows fly at the next start
  Move_Map<bool> tint_next;  // keys tinted at the next start
  Move_Map<bool> tinted;     // keys whose tint runs
  int64_t paints = 0;        // completed scene paints while visible
  bool armed = false;        // an animation starts at the next scene paint
  bool skip_next = false;    // the next reload starts no animation
  bool own_edit = false;     // the next reload follows the program's own writes: no tint
  Task_Traces baseline;  // traces held while the window is hidden
  bool held = false;
  bool hidden = false;  // the window is not visible (set every frame)

  // ---- per build (frame arena)
  Frame_List<Move_Tracked> rows;
  Move_Index by_element;
  Move_Strips strips;
  ui::Element* ghosts = nullptr;
  ui::Element* lifted = nullptr;  // the board card being dragged
  ui::Point lifted_at;            // where its top-left corner is painted
  ui::Element* scene = nullptr;
  float scene_t = 1;  // progress of the whole-scene fade; 1 when none runs
};

// ---- constants
inline constexpr float move_fly_seconds = 0.26f;
inline constexpr float move_shift_seconds = 0.16f;
inline constexpr float move_tint_seconds = 2.0f;
inline constexpr float move_tilt = 0.025f;
inline constexpr float move_tilt_seconds = 0.16f;
inline constexpr size_t move_scene_threshold = 13;  // this many changes fade the scene instead
inline constexpr int64_t move_ghosts_max = 12;
inline constexpr int64_t move_places_keep = 64;  // paints a place survives unpainted

// ---- keys
uint64_t move_key(std::string_view text);
// The id of a key's track named "move", "tint" or "tilt".
int64_t move_track_id(uint64_t key, std::string_view name);

// ---- change detection (no window)
// One trace per task of every project's `tasks`, in snapshot order; with
// `skip`, none of the projects it marks (by place, 1 for skipped).
Task_Traces task_traces(const Snapshot& snapshot, std::span<const uint8_t> skip = {});
// The changes from the baseline to the snapshot; with `skip`, the snapshot's
// projects it marks are left out, as the baseline left out the same tasks.
Task_Changes task_changes_compare(const Task_Traces& baseline, const Snapshot& snapshot,
                                  std::span<const uint8_t> skip = {});
void moves_apply_changes(App_State& app, const Task_Changes& changes, bool own_edit);
void moves_baseline_clear(Moves& moves);
// Every frame: notes whether the window is visible; the first visible frame
// after changes made while hidden animates them against the held baseline.
void moves_visible_frame(App_State& app, bool visible);
void moves_destroy(Moves& moves);

// ---- arming
void moves_arm(App_State& app);
void moves_mark_mover(App_State& app, std::string_view path);

// a + round(float(b - a) * t), halves away from zero.
int64_t moves_lerp(int64_t a, int64_t b, float t);

// The record the paint procedures reach; set by `moves_build_begin`.
extern Moves* moves_current;

}  // namespace varnel
