// Fuzzes the JSON5 header reader and the header rewrite: any header that
// the rewrite accepts must come back as plain JSON holding the same fields,
// with the body untouched, and rewriting the result again changes nothing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "varnel/store/json5.h"
#include "varnel/store/task.h"
#include "varnel/store/task_write.h"

using namespace varnel;

namespace {

void fail(const char* why, const std::string& text) {
  std::fprintf(stderr, "%s:\n%s\n", why, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string header(reinterpret_cast<const char*>(data), size);
  Json5_Value value;
  (void)json5_parse(header, value);
  (void)task_parse("/p/docs/tasks/0001-a.md", header);

  std::string file = "---\n" + header + "\n---\nbody\r\n";
  Task_Edit edit;
  edit.status = "done";
  Edit_Text first = task_edit_text(edit, "2026-01-01", file);
  if (!first.ok) return 0;
  Frontmatter written = frontmatter_split(first.text);
  if (!written.found) fail("no header written", first.text);
  try {
    nlohmann::json parsed = nlohmann::json::parse(written.header);
    (void)parsed;
  } catch (const nlohmann::json::out_of_range&) {
    // A number beyond a double's range is still JSON as written.
  } catch (const nlohmann::json::parse_error& e) {
    if (e.id != 406) fail("not plain JSON", first.text);
  }
  Task_Fields before, after;
  (void)task_fields_decode(frontmatter_split(file).header, before);
  if (task_fields_decode(written.header, after) != Json5_Error::None) fail("does not read back", first.text);
  if (after.status != "done" || after.id != before.id || after.title != before.title || after.tags != before.tags ||
      after.blocked_by != before.blocked_by || after.order != before.order)
    fail("fields changed", first.text);
  // The input may itself hold a "---" line, which then ends the header.
  if (first.text.substr(size_t(written.body)) != file.substr(size_t(frontmatter_split(file).body)))
    fail("body changed", first.text);
  Edit_Text second = task_edit_text(edit, "2026-01-01", first.text);
  if (!second.ok || second.text != first.text) fail("a second rewrite differs", first.text);
  return 0;
}
