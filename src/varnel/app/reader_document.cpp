/*
 * Keeps one parsed Markdown body per Reader and parses again only when the path or the text bytes
 * change. After each parse it records which inline-code spans resolve to project files.
 * markdown_document reuses the parse by snapshot serial and text location first, then by comparing
 * bytes; otherwise it calls markdown_reset, which frees the old document and clears the links and
 * heading match, before parsing again. task_properties builds the header rows and asks the
 * relation graph only when given an app whose graph is built. heading_repeats_title compares only
 * letters and numbers, reading both strings in step.
 */
#include "varnel/app/reader_document.h"

#include <unicode/uchar.h>

#include <unordered_set>

#include "renderer/command.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/reference.h"
#include "varnel/store/dates.h"
#include "varnel/store/goals.h"
#include "varnel/store/paths.h"
#include "varnel/store/task_names.h"

namespace varnel {

namespace {

// The hash is stored in reader.hash; the reuse check in markdown_document compares bytes, never
// this value.
uint64_t text_hash(std::string_view text) {
  renderer::Fnv_Hash h;
  h.text(text);
  return h.h;
}

void collect_code_links(Reader& reader, std::string_view root) {
  const markdown::Document& doc = reader.doc;
  const std::string_view dir = path_folder(reader.path);
  // Each distinct text is resolved once per parse, found or not: a body may
  // repeat one name in thousands of spans, and every resolution asks the disk.
  std::unordered_set<std::string_view> tried;
  for (size_t b = 0; b < doc.blocks.size(); ++b) {
    const markdown::Block_Kind kind = doc.blocks[b].kind;
    // Code blocks and front matter are skipped: only inline code spans in prose are resolved.
    if (kind == markdown::Block_Kind::Code || kind == markdown::Block_Kind::Front_Matter) continue;
    const std::string_view text = markdown::block_text(doc, int64_t(b));
    for (const markdown::Span& span : markdown::block_spans(doc, int64_t(b))) {
      // A span that is code and also a link is left out here.
      if (!span.flags.has(markdown::Inline_Flag::Code) || span.flags.has(markdown::Inline_Flag::Link)) continue;
      const std::string_view code = text.substr(size_t(span.start), size_t(span.end - span.start));
      // A failed insert marks a repeat, so a text already tried is skipped whether or not it
      // resolved.
      if (!tried.insert(code).second) continue;
      // The key is copied into a string, since code_links is kept after this parse's views are
      // gone.
      if (auto target = reference_target(root, dir, code)) reader.code_links.emplace(std::string(code), std::move(*target));
    }
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Ids of zero or below give empty text, so add drops them: 0 gives "", 42 gives "42".
std::string id_text(int64_t id) { return id > 0 ? std::to_string(id) : std::string(); }

// Where the relation graph finds the task: its ref, or nothing.
std::optional<Task_Ref> graph_ref(const App_State& app, const Task& task) {
  if (!app.connections.built) return std::nullopt;
  auto found = app.connections.by_path.find(connections_path_key(app.connections, task.path));
  if (found == app.connections.by_path.end()) return std::nullopt;
  const Task_Ref ref = found->second;
  // A ref whose project index falls outside the current snapshot counts as not found, so callers
  // can index projects with it directly.
  if (ref.project < 0 || size_t(ref.project) >= app.snapshot.projects.size()) return std::nullopt;
  return ref;
}

}  // namespace

const markdown::Document* markdown_document(Reader& reader, std::string_view path, std::string_view text,
                                            std::string_view root, uint64_t serial) {
  // Same nonzero serial, same text pointer and size, and same path mean the text is unchanged
  // without comparing bytes. A serial of 0 never takes this path.
  if (reader.parsed && serial != 0 && reader.serial == serial && reader.source == text.data() &&
      reader.text.size() == text.size() && reader.path == path)
    return &reader.doc;
  // Reuse needs the same bytes, not only the same hash (a collision showed a
  // stale body); comparing them first also spares hashing a long body every pass.
  if (reader.parsed && reader.path == path && reader.text == text) {
    // The same bytes now lie elsewhere: the new location and serial are recorded so the next pass
    // takes the quick check.
    reader.source = text.data();
    reader.serial = serial;
    return &reader.doc;
  }
  const uint64_t h = text_hash(text);
  // Reset first, because code_links, the cache and heading_match all describe the old text.
  markdown_reset(reader);
  markdown_view::cache_init(&reader.cache);
  reader.text = std::string(text);
  // The parse reads the reader's own copy, not the caller's view.
  reader.doc = markdown::parse(reader.text);
  reader.path = std::string(path);
  reader.hash = h;
  reader.source = text.data();
  reader.serial = serial;
  reader.parsed = true;
  if (!root.empty()) collect_code_links(reader, root);
  return &reader.doc;
}

void markdown_reset(Reader& reader) {
  // Only a parsed reader holds a document to destroy.
  if (reader.parsed) markdown::destroy(reader.doc);
  reader.code_links.clear();
  markdown_view::cache_reset(&reader.cache);
  reader.path.clear();
  reader.text.clear();
  reader.hash = 0;
  reader.source = nullptr;
  reader.serial = 0;
  reader.parsed = false;
  reader.heading_match = {};
}

// Unlike markdown_reset, this also destroys the view cache instead of resetting it for reuse.
void reader_destroy(Reader& reader) {
  markdown_reset(reader);
  markdown_view::cache_destroy(&reader.cache);
}

std::vector<Reader_Property> task_properties(const Task& task, const App_State* app) {
  std::vector<Reader_Property> rows;
  rows.reserve(9);
  const Task_Fields& f = task.fields;
  // Rows with empty values are dropped, so an absent field adds no row. values holds the value as
  // separate words for the view.
  auto add = [&](std::string_view label, std::string value, bool ember = false, std::vector<std::string> values = {}) {
    if (value.empty()) return;
    rows.push_back({std::string(label), std::move(value), ember, std::move(values)});
  };

  if (!f.running.empty()) {
    std::string value = date_on_text(f.running, f.branch, date_clock_now_ns());
    // If date_on_text gives nothing, the raw running text is shown.
    add("Running", value.empty() ? f.running : value, true);
  } else {
    add("Branch", f.branch);
  }
  add("Status", status_name(f.status));
  if (app && (task.is_goal || task.goal != 0)) {
    if (auto ref = graph_ref(*app, task)) {
      const Project& project = app->snapshot.projects[size_t(ref->project)];
      if (task.is_goal) {
        add("Progress", goal_progress_text(goal_progress(project, f.id)));
      } else {
        // This scans the project's tasks for the goal whose id equals task.goal; the first match
        // wins.
        for (const Task& other : project.tasks)
          if (other.is_goal && other.fields.id == task.goal) {
            add("Goal", other.label);
            break;
          }
      }
    }
  }
  add("Hardness", f.hardness, false, f.hardness.empty() ? std::vector<std::string>{} : std::vector{f.hardness});
  add("Area", f.area, false, f.area.empty() ? std::vector<std::string>{} : std::vector{f.area});
  // A Tags row appears only when the first tag is non-empty: {"a","b"} shows "a, b".
  if (!f.tags.empty() && !f.tags.front().empty()) add("Tags", join(f.tags, ", "), false, f.tags);
  if (!f.blocked_by.empty()) {
    std::vector<std::string> ids;
    for (int64_t id : f.blocked_by) ids.push_back(std::to_string(id));
    add("Blocked by", join(ids, ", "));
  }
  // Unblocks is shown only for open tasks and lists only the open tasks they unblock. An empty
  // list adds no row.
  if (app && !status_closed(f.status)) {
    if (auto ref = graph_ref(*app, task)) {
      if (const Task_Links* links = connections_links(app->connections, app->snapshot, *ref)) {
        std::vector<std::string> ids;
        for (const Task_Ref& u : links->unblocks)
          if (const Task* other = snapshot_task(app->snapshot, u); other && !status_closed(other->fields.status))
            ids.push_back(id_text(other->fields.id));
        add("Unblocks", join(ids, ", "));
      }
    }
  }
  const Date_Format format = app ? app->date_format : Date_Format::European;
  // Started takes the place of Created when both are set.
  if (!f.started.empty())
    add("Started", date_text(f.started, format, Date_Form::Full));
  else
    add("Created", date_text(f.created, format, Date_Form::Full));
  add("Finished", date_text(f.finished, format, Date_Form::Full));
  add("Reason", f.reason);
  return rows;
}

namespace {

// The next letter or number of `text` from `at`, in simple lower case; -1
// at the end.
int64_t title_letter_next(std::string_view text, size_t& at) {
  while (at < text.size()) {
    const uint32_t c = text::utf8_next(text, at);
    // The ICU category mask keeps letters and numbers. Spaces, punctuation and marks are passed
    // over.
    if ((U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) return text::simple_lower(c);
  }
  return -1;
}

}  // namespace

bool heading_repeats_title(std::string_view heading, std::string_view title) {
  size_t h = 0, t = 0;
  int64_t c = title_letter_next(heading, h);
  // A heading with no letter or number, such as "---", never matches.
  if (c < 0) return false;
  // Letter by letter, both at once: a title of megabytes beside a short
  // heading is read only as far as the heading could match it.
  for (;;) {
    // If both strings run out together, -1 equals -1 and the next line returns true. "My Task!"
    // against "my-task" matches m,y,t,a,s,k and then both end.
    if (title_letter_next(title, t) != c) return false;
    if (c < 0) return true;
    c = title_letter_next(heading, h);
  }
}

}  // namespace varnel
