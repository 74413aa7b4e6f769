/*
 * Builds the reading pane for a task or document: an optional title row, then a property table of
 * the given properties plus the front matter's "key: value" lines, then a block of the task's
 * connections, then the markdown body. reader_plan decides each pass which top-level blocks to
 * hide and carries the search words and code links. The plan sits in the element arena and reaches
 * the markdown view's callbacks through its `user` pointer. Clicks on body links or connection
 * entries are collected during the build and acted on after it, by selecting a task, opening a
 * reference or copying the destination to the clipboard. readers_pass_begin runs before a pass to
 * complete the graph and reset readers whose parse no longer matches what is shown.
 */
#include "varnel/views/reader/reader.h"

#include <algorithm>
#include <cstdio>

#include "renderer/command.h"
#include "text/utf8.h"
#include "ui/box.h"
#include "ui/context.h"
#include "ui/rich_label.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reference.h"
#include "varnel/app/reload.h"
#include "varnel/models/search.h"
#include "varnel/store/fs.h"
#include "varnel/store/paths.h"
#include "varnel/store/task_names.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/paint_helpers.h"

namespace varnel {

namespace {

// ---- Plan ----

// Front-matter lines of the form "key: value" become property rows.
void front_matter_rows(std::string_view text, std::vector<Reader_Property>& rows) {
  // The loop runs while `at` is at most the size, so a last line with no newline is still read.
  // After a final newline, the empty piece left over fails the colon test and the loop ends.
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    const size_t colon = line.find(':');
    // A colon in the first place, or as the last character of the trimmed line, rejects the line.
    // For example, "title:" is skipped because it has no value.
    if (colon == std::string_view::npos || colon < 1 || colon + 1 >= line.size()) continue;
    const std::string_view key = text::trim_white_space(line.substr(0, colon));
    const std::string_view value = text::trim_white_space(line.substr(colon + 1));
    // Keys are at most 32 bytes with fewer than four spaces, so prose such as "Note that the build
    // is slow: see below" (five spaces in the key) does not become a row.
    if (key.empty() || key.size() > 32 || std::count(key.begin(), key.end(), ' ') >= 4 || value.empty()) continue;
    rows.push_back({std::string(key), std::string(value), false, {}});
    if (end >= text.size()) break;
  }
}

// Markdown view callback that marks the search words within one text run. The ranges are copied
// into a frame array so the returned span outlives the local vector.
std::span<const ui::Rich_Range> search_marks(const markdown::Document*, int64_t, std::string_view text, void* user,
                                             ui::Context* ctx) {
  const auto* plan = static_cast<const Reader_Plan*>(user);
  const std::vector<Text_Range> ranges = search_ranges(text, plan->words);
  std::span<ui::Rich_Range> out = markdown_view::frame_array<ui::Rich_Range>(ctx, int64_t(ranges.size()));
  for (size_t i = 0; i < ranges.size(); ++i) out[i] = {ranges[i].start, ranges[i].end};
  return out;
}

// ---- Header rows ----

// What a property cell may show: a header can hold a value of a million bytes
// or 200,000 tags, and copying and measuring all of it in every pass would
// fill the frame arena. Far less than this already runs past the widest pane,
// where the cell ends the text with an ellipsis.
constexpr size_t shown_value_bytes = 8192;
// Both limits apply together, and the value that crosses the byte limit is still included.
constexpr size_t shown_values = 1024;

// Cuts at the UTF-8 boundary at or below 8192 bytes, so a multibyte character is never split, and
// copies the result into frame memory.
std::string_view shown_text(ui::Context* ctx, std::string_view text) {
  return frame_text(ctx, text.substr(0, text::utf8_floor(text, shown_value_bytes)));
}

// Takes values until 1024 are taken or the running sum reaches 8192 bytes. With 5000-byte values
// the sum is 5000 after the first and 10000 after the second, so two are shown, each cut by
// shown_text.
std::span<std::string_view> shown_values_of(ui::Context* ctx, const std::vector<std::string>& values) {
  size_t count = 0, bytes = 0;
  while (count < values.size() && count < shown_values && bytes < shown_value_bytes) bytes += values[count++].size();
  std::span<std::string_view> out = markdown_view::frame_array<std::string_view>(ctx, int64_t(count));
  for (size_t v = 0; v < count; ++v) out[v] = shown_text(ctx, values[v]);
  return out;
}

// ---- Connections ----

// A group shows at most this many entries; one more entry counts the rest.
constexpr size_t connections_shown = 100;

// The key is the group followed by "-" and the hex FNV hash of the label, passed with `seen`
// through unique_element_key. Two items with the same group and label give the same text before
// that step.
std::string_view entry_key(ui::Context* ctx, Key_Occurrences& seen, const Connection_Item& item) {
  renderer::Fnv_Hash h;
  h.text(item.label);
  char text[48];
  const int n = std::snprintf(text, sizeof text, "-%llx", static_cast<unsigned long long>(h.h));
  return unique_element_key(ctx, seen, ui::context_frame_text(ctx, {item.group, {text, size_t(n)}}));
}

// The first pass sizes the shared columns: the label column is the widest group name plus 16 px,
// and the number column is the widest number in the mono face. The second pass makes the entries
// and marks one as first wherever the group changes, which relies on items of a group arriving
// together, as connection_items emits them.
void connection_block_build(ui::Element* parent, const std::vector<Connection_Item>& items,
                            std::optional<Connection_Target>* activated) {
  ui::Context* ctx = parent->ctx;
  Connection_Block* block = connection_block_make(parent, "connections");
  const float group_px = float(ctx->theme.font_size[ui::Spacing_Size::None]);
  const float number_px = float(ctx->theme.font_size[ui::Spacing_Size::XS]);
  for (const Connection_Item& item : items) {
    block->label_width =
        std::max(block->label_width, renderer::text_size(ctx->renderer, renderer::Face::Sans, item.group, group_px).width + 16);
    if (!item.number.empty())
      block->number_width = std::max(block->number_width,
                                     renderer::text_size(ctx->renderer, renderer::Face::Mono, item.number, number_px).width);
  }
  Key_Occurrences seen;
  std::string_view previous_group;
  bool first_item = true;
  for (const Connection_Item& item : items) {
    const bool first = first_item || item.group != previous_group;
    first_item = false;
    previous_group = item.group;
    Connection_Entry* entry = connection_entry_make(block, entry_key(ctx, seen, item), item, first);
    // Inert rows, such as the "N more" row and ids with no task file, never activate. The chosen
    // target is only recorded here and acted on after the whole reader is built.
    if (!item.inert && entry->element.id != 0 && ui::event_take(ctx, entry->element.id, ui::Frame_Event_Kind::Activated))
      *activated = item.target;
  }
}

// ---- Acting on activations ----

void select_open_task(App_State& app, int64_t index) {
  // A multi-selection is cleared before selecting, and a rebuild is requested only when there was
  // something to clear.
  if (!app.selection.empty()) {
    app.selection.clear();
    app.rebuild = true;
  }
  task_select(app, index);
}

void copy_destination(App_State& app, ui::Context* ctx, std::string_view destination) {
  // The clipboard is written only when the host supplied a setter. The status line is cleared
  // either way.
  if (ctx->clipboard_set) ctx->clipboard_set(ctx->clipboard_user_data, destination);
  set_status(app, "");
}

// Destinations are tried in order. A URL, a mailto link, a bare "#anchor" (empty `p`) or the lack
// of a project copies the destination. Otherwise the path, relative to the current file's folder
// unless it starts with '/', is matched against the project's open tasks, then against a reference
// under the root, then against archived tasks in the graph. If all of these fail, the destination
// is copied.
void reader_link_activate(App_State& app, ui::Context* ctx, std::string_view path, std::string_view d) {
  const size_t hash = d.find('#');
  // For "notes.md#intro", `p` is "notes.md"; for "#intro", `p` is empty.
  const std::string_view p = hash == std::string_view::npos ? d : d.substr(0, hash);
  const Project* project = selected_project_get(app);
  if (d.find("://") != std::string_view::npos || d.starts_with("mailto:") || p.empty() || !project) {
    copy_destination(app, ctx, d);
    return;
  }
  const std::string q = p.front() == '/' ? std::string(p) : path_join(path_folder(path), p);
  const std::string c = path_clean(q);
  const std::string a = path_absolute_key(c);
  for (size_t i = 0; i < project->tasks.size(); ++i) {
    const Task& task = project->tasks[i];
    if (status_closed(task.fields.status)) break;  // open tasks come first
    // A task matches when its cleaned path equals the link's, or when both resolve to the same
    // non-empty absolute key.
    const bool match = path_clean(task.path) == c || (!a.empty() && path_absolute_key(task.path) == a);
    if (!match) continue;
    reference_close(app);
    select_open_task(app, int64_t(i));
    set_status(app, "");
    return;
  }
  // While a reference is open, links inside it resolve under the reference's root rather than the
  // project's.
  const std::string root = !app.reference.path.empty() ? app.reference.root : project->path;
  if (auto target = reference_target(root, path_folder(path), p)) {
    reference_open(app, *target, root);
    return;
  }
  if (app.connections.built) {
    auto found = app.connections.archived_by_path.find(connections_path_key(app.connections, c));
    if (found != app.connections.archived_by_path.end()) {
      const Task_Ref ref = found->second;
      // The graph's ref is checked against the current snapshot's project and archived lists; any
      // miss falls through to copying.
      if (ref.project >= 0 && size_t(ref.project) < app.snapshot.projects.size()) {
        const Project& owner = app.snapshot.projects[size_t(ref.project)];
        if (ref.task >= 0 && size_t(ref.task) < owner.archived.size()) {
          const std::string absolute = path_absolute_key(owner.archived[size_t(ref.task)].path);
          if (!absolute.empty()) {
            reference_open(app, absolute, owner.path);
            return;
          }
        }
      }
    }
  }
  copy_destination(app, ctx, d);
}

// Handles three kinds of target: a document (joined to the snapshot root and opened as a reference
// under the selected project), a live task, or an archived task.
void connection_activate(App_State& app, const Connection_Target& t) {
  if (!t.document.empty()) {
    const Project* project = selected_project_get(app);
    if (!project) return;
    const std::string absolute = path_absolute_key(reference_join({app.snapshot.root, t.document}));
    if (absolute.empty()) {
      set_status(app, "Could not open " + std::string(path_last(t.document)));
      return;
    }
    reference_open(app, absolute, project->path);
    return;
  }
  if (!t.archived) {
    const Task* task = snapshot_task(app.snapshot, t.task);
    if (!task) return;
    const std::string task_path = task->path;  // the selection below may move things
    const bool closed = status_closed(task->fields.status);
    reference_close(app);
    project_select(app, t.task.project);
    // Only open tasks are selected in the list. A closed task is shown as a reference below,
    // unless a board card is open.
    if (!closed) select_open_task(app, t.task.task);
    set_status(app, "");
    // With a board card open, the card is switched to the target task instead.
    if (!app.board.open_path.empty()) {
      board_card_open(app, task_path);
      return;
    }
    if (!closed) return;
    const std::string absolute = path_absolute_key(task_path);
    // Closed targets open as a reference rooted at their own project's path.
    if (!absolute.empty()) reference_open(app, absolute, app.snapshot.projects[size_t(t.task.project)].path);
    return;
  }
  // Archived targets need a selected project and a ref within the snapshot's lists; otherwise
  // nothing happens.
  if (!selected_project_valid(app)) return;
  if (t.task.project < 0 || size_t(t.task.project) >= app.snapshot.projects.size()) return;
  const Project& owner = app.snapshot.projects[size_t(t.task.project)];
  if (t.task.task < 0 || size_t(t.task.task) >= owner.archived.size()) return;
  const std::string absolute = path_absolute_key(owner.archived[size_t(t.task.task)].path);
  if (!absolute.empty()) reference_open(app, absolute, owner.path);
}

// Spends one of `reveal_frames` on each pass that shows the highlighted path. Until the rich label
// exists, has bounds and the viewport is known, it requests another rebuild while frames remain.
void search_reveal(App_State& app, ui::Element* parent, ui::Scroll_View* scroll, std::string_view path) {
  Task_Search& search = app.search;
  if (search.reveal_frames < 1 || path != search.highlight_path) return;
  search.reveal_frames -= 1;
  ui::Element* label = ui::find_rich_label(parent);
  if (!label) {
    if (search.reveal_frames >= 1) app.rebuild = true;
    return;
  }
  ui::Scroll_Session* s = ui::context_scroll_session(parent->ctx, scroll->element.id);
  // A label with no state yields empty bounds, which leaves the reveal pending.
  const ui::Rect bounds = label->state ? label->state->committed_bounds : ui::Rect{};
  if (!ui::rect_empty(s->viewport) && bounds.r - bounds.l > 0 && bounds.b - bounds.t > 0) {
    search.reveal_frames = 0;
    const int64_t y = bounds.t, v = s->viewport.t, h = s->viewport.b - s->viewport.t;
    // A label whose top already lies in the upper two thirds of the viewport is left where it is.
    if (v <= y && y < v + (2 * h) / 3) return;
    // Scrolls so the label's top sits a quarter of the viewport below its top. With the viewport
    // top at 100, a height of 600, a label top at 1100 and a scroll of 0, the target is 1100 − 100
    // − 150 = 850, clamped to between 0 and the content height less 600.
    const double to = std::clamp<double>(double(y - v - h / 4) + s->scroll_y, 0,
                                         double(std::max<int64_t>(s->content_height - h, 0)));
    s->scroll_y = s->target_y = to;
  }
  // A rebuild follows both a finished reveal, to show the new scroll, and a pending one, to try
  // again.
  app.rebuild = true;
}

}  // namespace

// Fixed pixel metrics for the reader. Heading gaps run from level 1 to 6, and the code line height
// uses the same 1.4 leading as code_leading. Front matter is not drawn, because reader_plan turns
// it into property rows.
markdown_view::Theme reader_theme(ui::Context* ctx) {
  markdown_view::Theme t;
  t.measure = 660;
  t.block_gap = 12;
  t.tight_gap = 4;
  const int64_t gaps[6] = {22, 20, 18, 16, 14, 14};
  std::copy(gaps, gaps + 6, t.heading_gap);
  t.heading_after = 6;
  t.h1_style = ui::Text_Style::Heading;
  t.h2_style = ui::Text_Style::Heading;
  t.body_line_height = 25;
  t.code_line_height = style_line_height(ctx, ui::Text_Style::Code, 1.4f);
  t.body_leading = 1.5f;
  t.code_leading = 1.4f;
  t.marker_width = 18;
  t.marker_gap = 6;
  t.quote_indent = 16;
  t.code_padding = 10;
  t.table_cell_padding = 8;
  t.table_radius = 12;
  t.table_column_rules = false;
  t.show_front_matter = false;
  return t;
}

// Only the leading top-level blocks are examined. Each front-matter block becomes property rows
// and is hidden. The first block of any other kind ends the walk, and it is hidden only if it is a
// level-one heading that repeats the title.
Reader_Plan reader_plan(const markdown::Document* doc, std::string_view raw_title,
                        std::span<const Reader_Property> properties, Reader& reader) {
  Reader_Plan plan;
  plan.properties.assign(properties.begin(), properties.end());
  plan.code_links = &reader.code_links;
  if (!doc || doc->blocks.empty()) return plan;
  for (int64_t b = doc->blocks[0].first_child; b >= 0; b = doc->blocks[size_t(b)].next) {
    const markdown::Block& block = doc->blocks[size_t(b)];
    if (block.kind == markdown::Block_Kind::Front_Matter) {
      front_matter_rows(markdown::block_text(*doc, b), plan.properties);
      plan.hidden[b] = true;
      continue;
    }
    if (block.kind == markdown::Block_Kind::Heading && block.level == 1) {
      // A title of the snapshot the body was read from lies where it lies
      // until the next snapshot: its answer holds while serial and place do.
      Reader::Heading_Match& match = reader.heading_match;
      // The cached answer is compared by the title's pointer and size, not its content. A serial
      // of 0 always recomputes it.
      if (reader.serial == 0 || match.serial != reader.serial || match.title != raw_title.data() ||
          match.title_size != raw_title.size() || match.block != b)
        match = {reader.serial, raw_title.data(), raw_title.size(), b,
                 heading_repeats_title(markdown::block_text(*doc, b), raw_title)};
      if (match.repeats) plan.hidden[b] = true;
    }
    break;
  }
  return plan;
}

// The hidden block indexes are sorted before hashing, so the map's order does not change the key.
// Blocks mapped to false are not counted. The key changes only when the set of hidden blocks
// changes.
uint64_t reader_visible_key(const Reader_Plan& plan) {
  std::vector<int64_t> hidden;
  for (const auto& [block, is_hidden] : plan.hidden)
    if (is_hidden) hidden.push_back(block);
  std::sort(hidden.begin(), hidden.end());
  renderer::Fnv_Hash h;
  for (int64_t block : hidden) h.field(block);
  return h.h;
}

// A block absent from the map counts as visible.
bool reader_block_visible(const markdown::Document*, int64_t block, void* user) {
  const auto* plan = static_cast<const Reader_Plan*>(user);
  auto found = plan->hidden.find(block);
  return found == plan->hidden.end() || !found->second;
}

// `target` is cleared first, so a false return always leaves it empty.
bool reader_code_link(std::string_view text, void* user, std::string_view* target) {
  *target = {};
  const auto* plan = static_cast<const Reader_Plan*>(user);
  if (!plan || !plan->code_links) return false;
  auto found = plan->code_links->find(std::string(text));
  if (found == plan->code_links->end()) return false;
  *target = found->second;
  return true;
}

// Returns nothing when the graph is unbuilt, the path is not in it, or the task has no links.
// Groups come in a fixed order: Blocked by, Unblocks, Links, then Shared files. Each group holds
// at most 100 entries, and close_group adds an inert "N more" row, so 130 unblocks show 100
// entries and "30 more".
std::vector<Connection_Item> connection_items(ui::Context* ctx, const App_State& app, std::string_view path) {
  std::vector<Connection_Item> items;
  const Connections& graph = app.connections;
  if (!graph.built) return items;
  auto found = graph.by_path.find(connections_path_key(graph, path));
  if (found == graph.by_path.end()) return items;
  const Task_Ref self = found->second;
  const Task_Links* links = connections_links(graph, app.snapshot, self);
  if (!links) return items;
  items.reserve(16);
  const std::string project_key = connections_path_key(graph, app.snapshot.projects[size_t(self.project)].path);
  // Each group keeps room for connections_shown entries and counts the rest.
  size_t group_start = 0, hidden = 0;
  // Counts an entry as hidden when its group is full. It is called only for entries that would
  // otherwise be added, so a blocker missing from the snapshot is neither shown nor counted.
  auto room = [&] {
    if (items.size() - group_start < connections_shown) return true;
    ++hidden;
    return false;
  };
  auto close_group = [&](std::string_view group) {
    if (hidden > 0) {
      Connection_Item more;
      more.group = group;
      more.label = "more";
      more.title = frame_text(ctx, std::to_string(hidden) + " more");
      more.inert = true;
      items.push_back(more);
    }
    group_start = items.size();
    hidden = 0;
  };

  for (const Task_Ref& ref : links->blocked_by)
    if (const Task* blocker = snapshot_task(app.snapshot, ref); blocker && room())
      add_task(ctx, items, app, self, ref, "Blocked by", frame_text(ctx, status_name_lower(blocker->fields.status)),
               false);
  for (const Task_Ref& ref : links->archived_blocked_by)
    if (room()) add_archived(ctx, items, app, self, ref, "Blocked by");
  for (int64_t id : links->missing) {
    if (!room()) continue;
    Connection_Item item;
    item.group = "Blocked by";
    item.label = item.number = frame_text(ctx, std::to_string(id));
    item.title = "No task file";
    item.inert = true;
    items.push_back(item);
  }
  close_group("Blocked by");
  for (const Task_Ref& ref : links->unblocks)
    if (room()) add_task(ctx, items, app, self, ref, "Unblocks", "", false);
  close_group("Unblocks");
  for (const Task_Ref& ref : links->links) {
    if (!room()) continue;
    // A link that is also a backlink is noted "both ways". Such backlinks are skipped below before
    // room() runs, so they are not counted twice.
    const bool both = std::find(links->backlinks.begin(), links->backlinks.end(), ref) != links->backlinks.end();
    add_task(ctx, items, app, self, ref, "Links", both ? "both ways" : "", false);
  }
  for (const Task_Ref& ref : links->archived_links)
    if (room()) add_archived(ctx, items, app, self, ref, "Links");
  for (const std::string& doc : links->documents) {
    if (!room()) continue;
    Connection_Item item;
    item.group = "Links";
    // Documents are shown relative to the path of the project that owns this task.
    item.label = item.title = frame_text(ctx, path_under_root(project_key, doc));
    item.target.document = frame_text(ctx, doc);
    items.push_back(item);
  }
  for (const Task_Ref& ref : links->backlinks)
    if (std::find(links->links.begin(), links->links.end(), ref) == links->links.end() && room())
      add_task(ctx, items, app, self, ref, "Links", "links here", false);
  close_group("Links");
  for (const Shared_Task& shared : connections_shared(graph, app.snapshot, self)) {
    if (!room()) continue;
    std::string note;
    // The note lists every file the two tasks share, each relative to the project and joined by
    // commas.
    for (const std::string& file : shared.files) {
      if (!note.empty()) note += ", ";
      note += path_under_root(project_key, file);
    }
    add_task(ctx, items, app, self, shared.task, "Shared files", frame_text(ctx, note), true);
  }
  close_group("Shared files");
  return items;
}

void readers_pass_begin(App_State& state) {
  // A reader shows a body and lists what the bodies mention: a snapshot of
  // headers alone, or a graph built without the mentions, is made whole
  // before a pass that may show one.
  if (state.view_mode == View_Mode::List || !state.board.open_path.empty()) graph_complete(state);
  // The preview reads the selected task, in the list view only.
  const Task* task = state.view_mode == View_Mode::List ? selected_task_get(state) : nullptr;
  // The list reader is reset when the view is not the list, no task is selected, or a different
  // task is selected.
  if (state.reader.parsed && (!task || task->path != state.reader.path)) markdown_reset(state.reader);
  const Task* card = board_open_task(state);
  // The board reader is reset in the same way when the open card changes or closes.
  if (state.board.reader.parsed && (!card || card->path != state.board.reader.path)) markdown_reset(state.board.reader);
}

void build_reader(ui::Element* parent, App_State& app, Reader& reader, const markdown::Document* doc,
                  std::string_view path, std::string_view raw_title, std::span<const Reader_Property> properties,
                  ui::Scroll_View* scroll, std::string_view title, std::string_view number) {
  ui::Context* ctx = parent->ctx;
  // The plan is placed in the element arena; it lives only until this function returns, so any
  // callback that reads it as `user` must run within this call.
  auto* plan = new (ui::element_arena_alloc(ctx, sizeof(Reader_Plan), alignof(Reader_Plan), "reader plan")) Reader_Plan;
  *plan = reader_plan(doc, raw_title, properties, reader);
  // The plan owns containers; the arena never runs destructors, so this guard does.
  struct Plan_Guard {
    Reader_Plan* plan;
    ~Plan_Guard() { plan->~Reader_Plan(); }
  } guard{plan};

  if (!title.empty()) {
    // The row paints after this pass's build: its texts must live as long.
    // The title is the task's own, which lives in the snapshot until the
    // tree is built again; a copy of a title of megabytes would cost every pass.
    title_row_make(parent, frame_text(ctx, number), title);
    ui::box_make(parent, "title-space", ui::Size{0, 12}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
  }
  std::optional<Connection_Target> activated;
  // Connections are listed only when there is at least one property row.
  if (!plan->properties.empty()) {
    Property_Table* table = property_table_make(parent, "metadata");
    for (size_t i = 0; i < plan->properties.size(); ++i) {
      const Reader_Property& row = plan->properties[i];
      char key[32];
      // Rows are keyed by their index: "property-0", "property-1", and so on.
      const int n = std::snprintf(key, sizeof key, "property-%zu", i);
      Markdown_Property* cell = markdown_property_make(&table->element, ui::context_frame_text(ctx, {{key, size_t(n)}}));
      cell->label = shown_text(ctx, row.label);
      cell->value = shown_text(ctx, row.value);
      cell->ember = row.ember;
      cell->values = shown_values_of(ctx, row.values);
    }
    const std::vector<Connection_Item> items = connection_items(ctx, app, path);
    if (!items.empty()) connection_block_build(parent, items, &activated);
    ui::box_make(parent, "metadata-space", ui::Size{0, 18}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
  }

  // Search words are set only when this reader shows the highlighted task, and only then is
  // search_marks installed.
  if (!app.search.highlight_path.empty() && app.search.highlight_path == path)
    plan->words = search_words(app.search.highlight_query);

  if (doc) {
    markdown_view::View view;
    view.ctx = ctx;
    view.doc = doc;
    view.cache = &reader.cache;
    view.layouts = &reader.cache.layouts;
    view.theme = reader_theme(ctx);
    view.block_visible = reader_block_visible;
    view.visible_key = reader_visible_key(*plan);
    view.code_link = reader_code_link;
    view.marks = plan->words.empty() ? nullptr : search_marks;
    view.user = plan;
    // A match far down is built only when the whole body is: while a reveal
    // is pending the body is not virtualised, so the match can be found.
    const bool revealing = app.search.reveal_frames >= 1 && path == app.search.highlight_path;
    // Passing a null scroll builds the whole body rather than only the visible part.
    markdown_view::build_virtual(&view, parent, revealing ? nullptr : scroll);
    search_reveal(app, parent, scroll, path);
    // Link activations are handled after the build and reveal, and connection activations after
    // them, so each one runs against the finished tree of this pass.
    if (view.activated) reader_link_activate(app, ctx, path, view.activated_destination);
  }
  if (activated) connection_activate(app, *activated);
}

}  // namespace varnel
