/*
 * Checks plan_layout and the pick functions on hand-built graphs. plan_layout puts each listed
 * task with a listed relation one layer past its deepest blocker and leaves unrelated tasks loose.
 * It cuts cycles and orders each layer by its blockers' places. plan_chains groups connected
 * tasks, plan_chain gives a chain's steps and first step, and plan_ordered and plan_steps turn
 * picked ids into phases with waits. plan_set keeps picks per project, and Reference recomputes
 * layers and chains directly for comparison on random graphs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "varnel/models/plan.h"

namespace varnel {
namespace {

using Edges = std::vector<std::pair<int64_t, int64_t>>;  // {task, its blocker}

// One project of `n` tasks with ids 1..n and the given relations, as the
// relation graph would hold them; every task is open and listed in order.
struct Fixture {
  Snapshot snapshot;
  Connections connections;
  std::vector<int64_t> open;

  // Task index i gets id i + 1 and status ready. Each edge {task, blocker} adds a blocked_by
  // reference to project 0 at that blocker index, so edges use indices, not ids.
  Fixture(int64_t n, const Edges& edges) {
    Project& p = snapshot.projects.emplace_back();
    p.name = "app";
    for (int64_t i = 0; i < n; ++i) {
      Task& t = p.tasks.emplace_back();
      t.fields.id = i + 1;
      t.fields.status = "ready";
      open.push_back(i);
    }
    // built is set by hand because no discovery runs here.
    connections.built = true;
    connections.tasks.resize(1);
    connections.tasks[0].resize(size_t(n));
    for (auto [task, blocker] : edges) connections.tasks[0][size_t(task)].blocked_by.push_back({0, blocker});
  }

  // open is read at call time, so tests may replace or shuffle it first.
  Plan_Layout layout() const { return plan_layout(connections, snapshot, 0, open); }
  const Project& project() const { return snapshot.projects[0]; }
};

using Layers = std::vector<std::vector<int64_t>>;

TEST(PlanLayout, LayersLooseAndChains) {
  struct Case {
    const char* name;
    int64_t n;
    Edges edges;
    std::vector<int64_t> open;  // empty: all
    Layers layers;
    std::vector<int64_t> loose;
    Layers chains;
  };
  // layers lists each layer's tasks, loose lists listed tasks with no listed relation, and chains
  // lists each connected group layer by layer. With two blockers, 1 and 2 share layer 0 and 0
  // follows. With 1 unlisted, 0's only blocker drops out, so 0 heads a chain that 2 follows. The
  // followers of 0 keep list order 1, 2, 3, though the edges name 3 first.
  const Case cases[] = {
      {"nothing open", 0, {}, {}, {}, {}, {}},
      {"no relations", 3, {}, {}, {}, {0, 1, 2}, {}},
      // A (0) waits on B (1), B on C (2).
      {"a chain of three", 3, {{0, 1}, {1, 2}}, {}, {{2}, {1}, {0}}, {}, {{2, 1, 0}}},
      {"two blockers", 3, {{0, 1}, {0, 2}}, {}, {{1, 2}, {0}}, {}, {{1, 2, 0}}},
      {"mutual blockers: the later one first", 2, {{0, 1}, {1, 0}}, {}, {{1}, {0}}, {}, {{1, 0}}},
      {"a self-block is ignored", 2, {{0, 0}}, {}, {}, {0, 1}, {}},
      {"a blocker not listed is ignored", 3, {{0, 1}, {2, 0}}, {0, 2}, {{0}, {2}}, {}, {{0, 2}}},
      // Layer 0 is [2, 3]; 0 follows 3 and 1 follows 2, so 1 comes first.
      {"layer order by blocker rank", 4, {{0, 3}, {1, 2}}, {}, {{2, 3}, {1, 0}}, {}, {{2, 1}, {3, 0}}},
      {"followers of one blocker keep list order", 4, {{3, 0}, {1, 0}, {2, 0}}, {}, {{0}, {1, 2, 3}}, {}, {{0, 1, 2, 3}}},
      {"a cycle of three", 3, {{0, 1}, {1, 2}, {2, 0}}, {}, {{2}, {1}, {0}}, {}, {{2, 1, 0}}},
  };
  for (const Case& c : cases) {
    Fixture f(c.n, c.edges);
    // An empty open list in a case means all tasks, which the fixture already lists.
    if (!c.open.empty()) f.open = c.open;
    Plan_Layout layout = f.layout();
    EXPECT_EQ(layout.layers, c.layers) << c.name;
    EXPECT_EQ(layout.loose, c.loose) << c.name;
    EXPECT_EQ(plan_chains(layout), c.chains) << c.name;
  }
}

TEST(PlanLayout, BlockerNamedTwiceCountsTwice) {
  Fixture f(2, {{0, 1}, {0, 1}});
  Plan_Layout layout = f.layout();
  // The duplicated edge gives two entries for blocker 1. A task with no blockers and an index out
  // of range both give an empty range.
  EXPECT_EQ(std::vector<int64_t>(plan_blockers(layout, 0).begin(), plan_blockers(layout, 0).end()),
            (std::vector<int64_t>{1, 1}));
  EXPECT_TRUE(plan_blockers(layout, 1).empty());
  EXPECT_TRUE(plan_blockers(layout, 99).empty());
}

TEST(PlanLayout, ChainStepsAndFirstStep) {
  // Two heads (3, 4) feed 1, which feeds 0; 2 hangs off 4.
  Fixture f(5, {{0, 1}, {1, 3}, {1, 4}, {2, 4}});
  Plan_Layout layout = f.layout();
  Layers chains = plan_chains(layout);
  ASSERT_EQ(chains.size(), 1u);
  Plan_Chain_Info info = plan_chain(layout, chains[0]);
  // steps counts the chain's layers, three here, and first_step lists its layer-0 tasks.
  EXPECT_EQ(info.steps, 3);
  EXPECT_EQ(info.first_step, (std::vector<int64_t>{3, 4}));
}

// A layer of more than 10,000 tasks must not let its places run into the
// next layer's: 8 follows task 10000 of layer 0 and goes before 7, which
// follows the first task of layer 1.
TEST(PlanLayout, WideLayerKeepsLayerOrder) {
  const int64_t wide = 10001;
  const int64_t a = wide, b = wide + 1, sink = wide + 2, p = wide + 3, q = wide + 4;
  // a and b follow tasks 0 and 1. sink waits on tasks 2 through wide - 2, so each of those gets a
  // layer. q also waits on wide - 1, so layer 0 holds all wide tasks.
  Edges edges = {{a, 0}, {b, 1}, {p, a}, {q, b}, {q, wide - 1}};
  for (int64_t i = 2; i < wide - 1; ++i) edges.push_back({sink, i});
  Fixture f(wide + 5, edges);
  Plan_Layout layout = f.layout();
  ASSERT_EQ(layout.layers.size(), 3u);
  EXPECT_EQ(layout.layers[0].size(), size_t(wide));
  // Layer 1 is ordered by the places of its tasks' blockers in layer 0: a after 0, b after 1, sink
  // after 2.
  EXPECT_EQ(layout.layers[1], (std::vector<int64_t>{a, b, sink}));
  EXPECT_EQ(layout.layers[2], (std::vector<int64_t>{q, p}));
}

TEST(PlanLayout, LongChainNeedsNoDeepStack) {
  const int64_t n = 100000;
  Edges edges;
  // Task i waits on i + 1, and the closing edge makes the whole list one cycle of 100000 tasks.
  for (int64_t i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1});
  edges.push_back({n - 1, 0});  // and a cycle back to the start
  Fixture f(n, edges);
  Plan_Layout layout = f.layout();
  ASSERT_EQ(layout.layers.size(), size_t(n));
  // The cycle is cut at the closing edge: n - 1 leads layer 0, and task 0 sits alone in the last
  // layer.
  EXPECT_EQ(layout.layers[0], (std::vector<int64_t>{n - 1}));
  EXPECT_EQ(layout.layers[size_t(n - 1)], (std::vector<int64_t>{0}));
  EXPECT_EQ(plan_chains(layout).size(), 1u);
}

// The walk as it reads: recursion with memo and a mark of the current path,
// chains by a union-find without compression or union by size.
struct Reference {
  const Plan_Layout& layout;
  std::vector<int64_t> memo;
  std::vector<char> visiting;

  // A task with no blockers gets layer 0, and any other gets one past its largest blocker's layer;
  // results are memoized. A blocker still on the current path returns -1 and so adds nothing,
  // which is how cycles are cut.
  int64_t step_of(int64_t t) {
    if (memo[size_t(t)] >= 0) return memo[size_t(t)];
    if (visiting[size_t(t)]) return -1;
    visiting[size_t(t)] = 1;
    int64_t largest = -1;
    for (int64_t b : layout.blockers[size_t(t)]) largest = std::max(largest, step_of(b));
    // The mark is cleared on the way out so t can be reached again by other paths, where the memo
    // answers.
    visiting[size_t(t)] = 0;
    return memo[size_t(t)] = largest + 1;
  }

  Layers chains() const {
    // Each task starts as its own root, one entry per task of layout.layer.
    std::vector<int64_t> parent(layout.layer.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = int64_t(i);
    auto find = [&](int64_t x) {
      while (parent[size_t(x)] != x) x = parent[size_t(x)];
      return x;
    };
    for (const auto& tasks : layout.layers)
      for (int64_t t : tasks)
        for (int64_t b : layout.blockers[size_t(t)]) {
          int64_t rt = find(t), rb = find(b);
          // t's root is hung under b's root, with no path compression in find.
          if (rt != rb) parent[size_t(rt)] = rb;
        }
    Layers out;
    std::vector<int64_t> number(parent.size(), -1);
    // Chains are numbered by the first task met in layer order, and each chain lists its tasks in
    // that order, so only layered tasks appear.
    for (const auto& tasks : layout.layers)
      for (int64_t t : tasks) {
        int64_t r = find(t);
        if (number[size_t(r)] < 0) {
          number[size_t(r)] = int64_t(out.size());
          out.emplace_back();
        }
        out[size_t(number[size_t(r)])].push_back(t);
      }
    return out;
  }
};

TEST(PlanLayout, MatchesTheRecursiveWalkOnGeneratedGraphs) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // n runs from 2 to 31, with up to 2n - 1 random edges that may repeat or point a task at
    // itself.
    const int64_t n = 2 + int64_t(random() % 30);
    Edges edges;
    const int64_t count = int64_t(random() % (n * 2));
    for (int64_t e = 0; e < count; ++e) edges.push_back({int64_t(random() % n), int64_t(random() % n)});
    Fixture f(n, edges);
    // Shuffling and dropping up to two tasks makes list order differ from index order and leaves
    // some blockers unlisted.
    std::shuffle(f.open.begin(), f.open.end(), random);
    f.open.resize(size_t(n - int64_t(random() % 3)));
    Plan_Layout layout = f.layout();
    Reference ref{layout, std::vector<int64_t>(size_t(n), -1), std::vector<char>(size_t(n), 0)};
    for (int64_t t : f.open) {
      const bool layered = layout.layer[size_t(t)] >= 0;
      // Loose tasks have a negative layer and are not compared.
      if (!layered) continue;
      EXPECT_EQ(ref.step_of(t), layout.layer[size_t(t)]) << "round " << round << " task " << t;
    }
    EXPECT_EQ(plan_chains(layout), ref.chains()) << "round " << round;
    // Every task of a later layer has a blocker in the layer before.
    for (size_t l = 1; l < layout.layers.size(); ++l)
      for (int64_t t : layout.layers[l]) {
        bool found = false;
        // This checks that at least one blocker sits in layer l - 1, so no layer is skipped.
        for (int64_t b : layout.blockers[size_t(t)]) found = found || layout.layer[size_t(b)] == int64_t(l) - 1;
        EXPECT_TRUE(found) << "round " << round;
      }
  }
}

TEST(PlanPicks, OrderAndSteps) {
  struct Case {
    const char* name;
    int64_t n;
    Edges edges;
    std::vector<int64_t> ids;
    std::vector<int64_t> ordered;
    std::vector<int64_t> phases;
    std::vector<std::vector<int64_t>> waits;
  };
  // ids are the picked task ids. ordered gives task indices in plan order, phases gives each one's
  // step, and waits gives the picked ids it waits on. In the second case B (id 2) is not picked,
  // so A waits only on id 3. A pick whose blockers are unpicked runs in phase 1, and loose picks
  // follow the layered ones.
  const Case cases[] = {
      {"a chain of three", 3, {{0, 1}, {1, 2}}, {1, 2, 3}, {2, 1, 0}, {1, 2, 3}, {{}, {3}, {2}}},
      {"A and C of A waiting on B and C", 3, {{0, 1}, {0, 2}}, {1, 3}, {2, 0}, {1, 2}, {{}, {3}}},
      {"loose tasks after the layers", 4, {{0, 1}}, {4, 1, 3}, {0, 2, 3}, {1, 1, 1}, {{}, {}, {}}},
      {"waits ascending", 4, {{0, 3}, {0, 1}, {0, 2}}, {1, 2, 3, 4}, {1, 2, 3, 0}, {1, 1, 1, 2}, {{}, {}, {}, {2, 3, 4}}},
      {"picks that match nothing", 2, {}, {7, 0}, {}, {}, {}},
      // In a cycle, the blocker that comes later in the order is ignored.
      {"mutual blockers", 2, {{0, 1}, {1, 0}}, {1, 2}, {1, 0}, {1, 2}, {{}, {2}}},
  };
  for (const Case& c : cases) {
    Fixture f(c.n, c.edges);
    Plan_Layout layout = f.layout();
    std::vector<int64_t> ordered = plan_ordered(layout, f.project(), c.ids);
    EXPECT_EQ(ordered, c.ordered) << c.name;
    std::vector<Plan_Step> steps = plan_steps(layout, f.project(), ordered);
    std::vector<int64_t> phases;
    std::vector<std::vector<int64_t>> waits;
    for (const Plan_Step& s : steps) {
      phases.push_back(s.phase);
      waits.push_back(s.waits);
    }
    EXPECT_EQ(phases, c.phases) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
  }
}

TEST(PlanPicks, FoundByIdWhateverTheIds) {
  struct Case {
    const char* name;
    std::vector<int64_t> task_ids;  // of the tasks in list order, none related
    std::vector<int64_t> ids;
    std::vector<int64_t> ordered;
  };
  const Case cases[] = {
      {"two tasks share an id", {5, 5, 9}, {5}, {0, 1}},
      {"an id picked three times", {1, 2, 3}, {2, 2, 2}, {1}},
      {"picks no task has", {1, 2, 3}, {0, 4, 7}, {}},
      {"tasks below and above the picks", {1, 2, 3, 4}, {3, 2}, {1, 2}},
      {"negative ids", {-5, -4, -3}, {-4, -9}, {1}},
      {"picks far apart",
       {INT64_MIN, -1, 0, 1'000'000, INT64_MAX},
       {INT64_MAX, 5, 1'000'000, INT64_MIN},
       {0, 3, 4}},
  };
  // Picks match tasks by id. Every task sharing a picked id is taken, a repeated pick counts once,
  // and picks no task holds are dropped. The result keeps list order whatever the ids' values or
  // signs.
  for (const Case& c : cases) {
    Fixture f(int64_t(c.task_ids.size()), {});
    // Ids are overwritten after construction and before the layout is built by the call below.
    for (size_t i = 0; i < c.task_ids.size(); ++i) f.snapshot.projects[0].tasks[i].fields.id = c.task_ids[i];
    EXPECT_EQ(plan_ordered(f.layout(), f.project(), c.ids), c.ordered) << c.name;
  }
}

TEST(PlanPicks, BelongToOneProject) {
  Store_State state;
  Plan plan;
  // With nothing set, no project has picks.
  EXPECT_TRUE(plan_ids_for(plan, "app").empty());
  const std::vector<int64_t> ids = {3, 1};
  plan_set(state, plan, "app", ids);
  // Setting picks asks for a rebuild.
  EXPECT_TRUE(state.rebuild);
  EXPECT_EQ(plan.project, "app");
  EXPECT_EQ(std::vector<int64_t>(plan_ids_for(plan, "app").begin(), plan_ids_for(plan, "app").end()), ids);
  // Picks answer only for the project they were set for; another project gets an empty range while
  // the ids stay stored.
  EXPECT_TRUE(plan_ids_for(plan, "web").empty());
  EXPECT_EQ(plan.ids, ids);  // kept for when "app" is selected again
  // Setting picks for another project replaces both the project name and the ids.
  plan_set(state, plan, "web", std::vector<int64_t>{9});
  EXPECT_EQ(plan.project, "web");
  EXPECT_EQ(plan.ids, (std::vector<int64_t>{9}));
}

}  // namespace
}  // namespace varnel
