#pragma once
// The relation graph's build over a generated tree, printed beside
// discovery of the same tree.

#include <span>

#include "varnel/store/task.h"

// Adds links between tasks to a share of the tree's task files, then times
// discovery and the graph build over it. Changes the files under `roots`.
void relation_graph_bench(std::span<const varnel::Discovery_Root> roots);
