#pragma once
// Stable element keys for projects and tasks, so the same project or task
// keeps its element id in every view and across frames. Results live in the
// frame arena.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "varnel/store/task.h"
#include "varnel/store/text_keys.h"

namespace varnel {

// The text with every byte that is not part of valid UTF-8 written as \xHH
// and a backslash as \\, so two names that differ only in such bytes keep
// different keys (the toolkit hashes keys as decoded code points).
std::string key_escape(std::string_view text);

std::string_view project_element_key(ui::Context* ctx, const Project& project);
std::string_view task_element_key(ui::Context* ctx, const Task& task);

// Keeps the keys of repeated items unique under one parent: the first
// occurrence keeps its key, later ones get "#2", "#3", ... (skipping any
// that an item already uses as its own key). One per parent and pass.
struct Key_Occurrences {
  Text_Set<std::string> used;
  Text_Map<std::string, int64_t> next;  // the next suffix to try per key
};
std::string_view unique_element_key(ui::Context* ctx, Key_Occurrences& occurrences, std::string_view key);

}  // namespace varnel
