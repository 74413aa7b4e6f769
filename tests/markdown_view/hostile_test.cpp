// Bodies an agent can write by accident or on purpose (deep nesting, one
// huge list or table, thousands of headings), at sizes a test can afford:
// every pass runs on a thread with a small stack, builds a bounded number of
// elements from a bounded part of the frame arena, and places each block
// where a whole build of the document puts it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace {

std::string repeated(std::string_view piece, int times, std::string_view tail = "") {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  out += tail;
  return out;
}

// A list item at every level, each level one deeper than the last.
std::string staircase(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += std::string(size_t(2 * i), ' ') + "- level " + std::to_string(i + 1) + "\n";
  return out;
}

std::string table(int columns, int rows) {
  std::string out = "|" + repeated(" h |", columns) + "\n|" + repeated("---|", columns) + "\n";
  for (int r = 0; r < rows; ++r) out += "|" + repeated(" c |", columns) + "\n";
  return out;
}

struct Shape {
  const char* name;
  std::string text;
};

std::vector<Shape> shapes() {
  return {
      {"quotes 3,000 deep", repeated("> ", 3000, "text\n")},
      {"lists 3,000 deep", repeated("- ", 3000, "x\n")},
      {"ordered lists 2,000 deep", repeated("1. ", 2000, "x\n")},
      {"lists and quotes 1,500 deep", repeated("- > ", 1500, "x\n")},
      {"an item at each of 300 levels", staircase(300)},
      {"a table of 3,000 rows", table(2, 3000)},
      {"a table of 600 columns", table(600, 4)},
      {"3,000 headings", repeated("# heading\n", 3000)},
      {"3,000 task boxes", repeated("- [ ] task\n", 3000)},
      {"4,000 paragraphs", repeated("word\n\n", 4000)},
  };
}

// Runs `work` on a thread whose stack is too small for a walk that recurses
// once per level of the shapes above.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1u << 20);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Every element below `root` in tree order, without recursion.
void each_element(ui::Element* root, const std::function<void(ui::Element*)>& visit) {
  for (ui::Element* e = root; e;) {
    visit(e);
    if (e->children.head) {
      e = e->children.head;
      continue;
    }
    while (e != root && !e->node.next) e = e->parent;
    e = e == root ? nullptr : e->node.next;
  }
}

int64_t element_count(ui::Element* root) {
  int64_t n = 0;
  each_element(root, [&](ui::Element*) { ++n; });
  return n;
}

// Each rich label's place relative to the document, by id.
std::map<int64_t, ui::Rect> label_places(ui::Element* document) {
  std::map<int64_t, ui::Rect> places;
  each_element(document, [&](ui::Element* e) {
    if (e->struct_name != "Rich_Label") return;
    const ui::Rect b = e->bounds;
    places[e->id] = ui::Rect{b.l - document->bounds.l, b.r - document->bounds.l, b.t - document->bounds.t,
                             b.b - document->bounds.t};
  });
  return places;
}

TEST(Markdown_Hostile, Bounded_Passes_Placed_As_A_Whole_Build) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    on_small_stack([&] {
      md_test::Shown whole(shape.text, ui::Rect{0, 800, 0, 600});
      whole.pass_whole();
      whole.pass_whole();
      const std::map<int64_t, ui::Rect> want = label_places(whole.document());

      md_test::Shown s(shape.text, ui::Rect{0, 800, 0, 600});
      ui::Scroll_Session* session = nullptr;
      for (double at : {-1.0, 0.0, 0.5, 1.0, 0.25}) {
        if (at >= 0) {
          session = ui::context_scroll_session(&s.d.ctx, s.d.id({"scroll"}));
          session->scroll_y = session->target_y = double(session->content_height) * at;
        }
        s.pass();
        s.pass();  // the scroll clamped, the range that shows built
        s.d.paint();
        EXPECT_LT(element_count(s.d.ctx.root), 3000) << at;
        EXPECT_LT(s.d.ctx.element_arena.used(), size_t(8) << 20) << at;
        const int64_t height = s.document()->bounds.b - s.document()->bounds.t;
        EXPECT_EQ(height, whole.document()->bounds.b - whole.document()->bounds.t) << at;
        int64_t placed = 0;
        for (const auto& [id, place] : label_places(s.document())) {
          auto found = want.find(id);
          ASSERT_NE(found, want.end()) << at;
          EXPECT_EQ(place, found->second) << at;
          ++placed;
        }
        EXPECT_GT(placed, 0) << at;
      }
    });
  }
}

// The first pass of a long document builds only its top, the blocks below
// taking their measured place.
TEST(Markdown_Hostile, First_Pass_Builds_The_Top_Only) {
  md_test::Shown s(repeated("# heading\n", 3000), ui::Rect{0, 800, 0, 600});
  s.pass();
  EXPECT_LT(element_count(s.document()), 100);
  EXPECT_TRUE(s.md_document()->placed);
  EXPECT_TRUE(s.d.ctx.frame_requested);  // placed by a width guessed before layout
  const int64_t total = s.md_document()->total;
  s.pass();
  EXPECT_EQ(s.md_document()->total, total);
  EXPECT_LT(element_count(s.document()), 100);
}

// Containers nested past the display depth lend their blocks to the one at
// that depth: those blocks line up under it, one below the other.
TEST(Markdown_Hostile, Deeper_Blocks_Show_At_The_Display_Depth) {
  md_test::Shown s(staircase(24));
  s.pass();
  s.pass();
  std::vector<ui::Rect> labels;
  each_element(s.document(), [&](ui::Element* e) {
    if (e->struct_name == "Rich_Label") labels.push_back(e->bounds);
  });
  ASSERT_EQ(labels.size(), 24u);
  const int64_t depth = markdown_view::display_depth;
  for (int64_t i = 1; i < depth; ++i) EXPECT_EQ(labels[size_t(i)].l - labels[size_t(i - 1)].l, 18 + 6) << i;
  for (size_t i = size_t(depth); i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].l, labels[size_t(depth - 1)].l) << i;
    EXPECT_GT(labels[i].t, labels[i - 1].t) << i;
  }
  EXPECT_GT(labels.back().r - labels.back().l, 200);  // room left for the text
}

TEST(Markdown_Hostile, Wide_Table_Shows_Its_First_Columns_And_Counts_The_Rest) {
  md_test::Shown s(table(600, 2));
  s.pass();
  s.pass();
  ui::Element* t = s.d.element({"scroll", "markdown", "b1", "scroll", "table"});
  ASSERT_NE(t, nullptr);
  auto* md = reinterpret_cast<markdown_view::Md_Table*>(t);
  EXPECT_EQ(md->columns, markdown_view::table_column_limit);
  EXPECT_EQ(element_count(t) - 1, 3 * markdown_view::table_column_limit);
  auto* more = reinterpret_cast<ui::Rich_Label*>(s.d.element({"scroll", "markdown", "b1", "more"}));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->rich.text, "344 more columns are not shown.");
}

// Every label's height is asked once per width in a pass, however deep it
// sits: not again by each container above it.
int64_t (*label_height)(ui::Element*, int64_t) = nullptr;
std::map<ui::Element*, int> height_asks;

int64_t counted_height(ui::Element* e, int64_t width) {
  ++height_asks[e];
  return label_height(e, width);
}

TEST(Markdown_Hostile, Layout_Asks_Each_Height_Once_Per_Width) {
  md_test::Shown s(staircase(markdown_view::display_depth) + "\n" + repeated("> ", 14, "quoted\n"));
  s.pass();
  height_asks.clear();
  s.d.pass([&](ui::Element* root) {
    ui::Scroll_View* scroll =
        ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
    s.last = s.view();
    markdown_view::build_virtual(&s.last, &scroll->element, scroll);
    each_element(&scroll->element, [](ui::Element* e) {
      if (e->struct_name != "Rich_Label") return;
      label_height = e->control.get_height_for_width;
      e->control.get_height_for_width = counted_height;
    });
  });
  ASSERT_EQ(height_asks.size(), size_t(markdown_view::display_depth) + 1);
  for (const auto& [label, asks] : height_asks) EXPECT_LE(asks, 3) << label->key;
}

// A caller that asks for the whole of a long document (to find a search
// match) gets the match and the blocks holding it, not the whole document.
TEST(Markdown_Hostile, Whole_Build_Of_A_Long_Document_Finds_The_Match) {
  md_test::Shown s(repeated("- [ ] task\n", 3000) + "- [ ] the needle\n" + repeated("- [ ] task\n", 100));
  s.setup = [](markdown_view::View& v) {
    v.marks = [](const markdown::Document*, int64_t, std::string_view text, void*,
                 ui::Context* ctx) -> std::span<const ui::Rich_Range> {
      const size_t at = text.find("needle");
      if (at == std::string_view::npos) return {};
      std::span<ui::Rich_Range> out = markdown_view::frame_array<ui::Rich_Range>(ctx, 1);
      out[0] = {int64_t(at), int64_t(at + 6)};
      return out;
    };
  };
  s.d.pass([&](ui::Element* root) {
    s.last = s.view();
    markdown_view::build_virtual(&s.last, root, nullptr);
  });
  ui::Element* doc = s.d.element({"markdown"});
  ASSERT_NE(doc, nullptr);
  EXPECT_LT(element_count(doc), 100);
  ui::Element* match = ui::find_rich_label(doc);
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(reinterpret_cast<ui::Rich_Label*>(match)->rich.text, "the needle");
}

}  // namespace
