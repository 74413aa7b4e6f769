/*
 * Tests for element key hashing, id derivation, retained states, events, arrangement and hit
 * testing, the shared receivers and rich label search. The hash and id tests pin fixed values,
 * because every element id is derived from them and any change would move every id. The other
 * tests build small trees inside a pass lambda on the headless Driver and inspect the context's
 * tables during or after the pass. The state tests rely on the pass counter: a state outlives one
 * pass in which it is not built and is dropped at the start of the next.
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "ui/rich_label.h"

using namespace ui;
using ui_test::Driver;
using ui_test::probe;

namespace {

// Each key is paired with its expected 64-bit hash. The last two rows show that a multi-byte UTF-8
// sequence is hashed by its decoded code point.
TEST(Key_Hash, Golden_Values) {
  struct Case {
    std::string_view key;
    uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"command-center", 0x1c0a483cb8647bbcull},
      {"status-done", 0xf222c98323d7b50eull},
      {"\xC3\xA9", 0xaf64644c8602d3a4ull},          // é folds as U+00E9, not as two bytes
      {"\xF0\x9F\x98\x80", 0xb115bd4c88e32ddfull},  // one code point
  };
  // The key is streamed into the failure message, so a mismatch names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(element_key_hash(c.key), c.hash) << c.key;
}

// Each invalid byte hashes as if it were U+FFFD. Two different invalid lead bytes followed by the
// same "(" therefore give equal hashes.
TEST(Key_Hash, Invalid_Bytes_Fold_As_Replacement_Character) {
  // C3 28 and FF 28: the lead byte is invalid on its own, then "(".
  EXPECT_EQ(element_key_hash("\xC3\x28"), element_key_hash("\xFF\x28"));
  EXPECT_EQ(element_key_hash("\xC3\x28"), 0x7f48f209cd190f60ull);
  // The invalid byte is not dropped. If it were, the hash would equal that of "(" alone.
  EXPECT_NE(element_key_hash("\xC3\x28"), element_key_hash("\x28"));
  // Truncated and overlong sequences, surrogates and bytes past U+10FFFF.
  for (std::string_view bad : {"\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80"}) {
    // The expected string holds one encoded U+FFFD per input byte. For example, the two-byte
    // truncated "\xE2\x82" must hash like two replacement characters, not one.
    std::string replaced;
    for (size_t i = 0; i < bad.size(); ++i) replaced += "\xEF\xBF\xBD";
    EXPECT_EQ(element_key_hash(bad), element_key_hash(replaced)) << bad.size();
  }
}

// These values pin the root seed and the derivation chain. A top-level key is derived from 0, and
// its result is the parent id for the next key in the path.
TEST(Ids, Golden_Derivation) {
  EXPECT_EQ(id_root_seed(), 0xd7936c13732b9179ull);
  int64_t cc = id_derive(0, "command-center");
  EXPECT_EQ(uint64_t(cc), 0x87942e844396068dull);
  EXPECT_EQ(uint64_t(id_derive(cc, "tasks-split")), 0xb0bbb22d77ed3abfull);
  EXPECT_EQ(id_mix(0), 1u);
}

// The same key under two named parents gives two ids. An anonymous element gets id 0 and no state,
// and its children derive their ids from the nearest named ancestor.
TEST(Ids, Scopes_And_Anonymous_Parents) {
  Driver d;
  d.pass([&](Element* root) {
    Element* a = element_make_in_scope(&d.ctx, root, "a", {});
    Element* b = element_make_in_scope(&d.ctx, root, "b", {});
    Element* in_a = element_make_in_scope(&d.ctx, a, "row", {});
    Element* in_b = element_make_in_scope(&d.ctx, b, "row", {});
    EXPECT_NE(in_a->id, in_b->id);
    // Anonymous elements are transparent for scoping.
    Element* anon = element_make_in_scope(&d.ctx, a, "", {});
    EXPECT_EQ(anon->id, 0);
    EXPECT_EQ(anon->state, nullptr);
    // Because `anon` is transparent, `deep` takes `a` as its parent for derivation, so
    // element_id_for and a direct id_derive on a's id agree.
    Element* deep = element_make_in_scope(&d.ctx, anon, "cell", {});
    EXPECT_EQ(deep->id, element_id_for(a, "cell"));
    EXPECT_EQ(deep->id, id_derive(a->id, "cell"));
    // `d.id` recomputes ids from the key path alone, which works because the root adds nothing to
    // the derivation.
    EXPECT_EQ(a->id, d.id({"a"}));
    EXPECT_EQ(in_a->id, d.id({"a", "row"}));
    EXPECT_EQ(d.element({"a", "row"}), in_a);
    EXPECT_EQ(a->struct_name, "Element");
    EXPECT_EQ(a->opacity, 1.0f);
    // The five entries are a, b, a/row, b/row and a/cell. Neither `anon` nor the root is entered.
    EXPECT_EQ(d.ctx.id_table.size(), 5u);  // the root is anonymous
  });
}

// EXPECT_DEATH runs the block in a child process, so the Driver is created there. The message must
// name the repeated key.
TEST(Ids, Duplicate_Stops_The_Program) {
  EXPECT_DEATH(
      {
        Driver d;
        d.pass([&](Element* root) {
          Element* list = element_make_in_scope(&d.ctx, root, "list", {});
          element_make_in_scope(&d.ctx, list, "task-7", {});
          element_make_in_scope(&d.ctx, list, "task-7", {});
        });
      },
      "duplicate element id for key \"task-7\" in the same build");
}

// Children form a doubly linked list in make order, and an anonymous child takes its place like
// any other. element_set_inspect_name finds a child by key, and a key with no child must return
// without stopping the build.
TEST(Elements, Children_In_Make_Order_And_Inspect_Name) {
  Driver d;
  d.pass([&](Element* root) {
    Element* p = element_make_in_scope(&d.ctx, root, "p", {});
    Element* c1 = element_make_in_scope(&d.ctx, p, "c1", {});
    Element* c2 = element_make_in_scope(&d.ctx, p, "", {});
    Element* c3 = element_make_in_scope(&d.ctx, p, "c3", {});
    EXPECT_EQ(p->children.head, c1);
    EXPECT_EQ(c1->node.next, c2);
    EXPECT_EQ(c2->node.next, c3);
    EXPECT_EQ(p->children.tail, c3);
    EXPECT_EQ(c3->node.prev, c2);
    element_set_inspect_name(p, "c3", "Third");
    element_set_inspect_name(p, "missing", "Nobody");
    EXPECT_EQ(c3->inspect_name, "Third");
  });
}

// Pass 1 builds x, so last_seen is 1. Pass 2 skips it, but the state is kept. At the start of pass
// 3 the state is two passes old, so it is dropped together with the focus on its id. The build
// then makes a fresh state whose checked flag is back to false and whose last_seen is 3.
TEST(States, Lifetime_Across_Passes) {
  Driver d;
  // An id depends only on keys, so it can be computed before anything is built.
  const int64_t id = d.id({"x"});
  auto with_x = [&](Element* root) { element_make_in_scope(&d.ctx, root, "x", {}); };
  d.pass(with_x);  // pass 1
  ASSERT_NE(d.state(id), nullptr);
  EXPECT_EQ(d.state(id)->last_seen, 1);
  d.state(id)->checked = true;
  // Focus is set directly so the test can show that it is cleared along with the state.
  d.ctx.focused_id = id;
  d.pass(nullptr);  // pass 2: not built, the state still exists
  ASSERT_NE(d.state(id), nullptr);
  EXPECT_TRUE(d.state(id)->checked);
  EXPECT_EQ(d.ctx.focused_id, id);
  d.pass(with_x);  // pass 3: gone at its start, made fresh
  ASSERT_NE(d.state(id), nullptr);
  EXPECT_FALSE(d.state(id)->checked);
  EXPECT_EQ(d.ctx.focused_id, 0);
  EXPECT_EQ(d.state(id)->last_seen, 3);
}

// context_state reads a state without marking it as seen. After that read in pass 2 the state
// still carries last_seen 1, so pass 3 drops it as if it had never been read.
TEST(States, Context_State_Does_Not_Refresh_Last_Seen) {
  Driver d;
  const int64_t id = d.id({"x"});
  d.pass([&](Element* root) { element_make_in_scope(&d.ctx, root, "x", {}); });
  d.pass(nullptr);
  EXPECT_EQ(context_state(&d.ctx, id)->last_seen, 1);
  d.pass(nullptr);
  EXPECT_EQ(d.state(id), nullptr);
}

// context_emit ignores events whose id is 0. It queues its own copy of the text, which is why
// changing `text` afterwards leaves the queued event reading "hello".
TEST(Events, Anonymous_Ids_Are_Ignored_And_Texts_Owned) {
  Driver d;
  d.pass(nullptr);
  std::string text = "hello";
  Frame_Event ev;
  ev.kind = Frame_Event_Kind::Text_Changed;
  ev.text = text;
  context_emit(&d.ctx, ev);
  EXPECT_TRUE(d.ctx.events.empty());
  ev.id = 42;
  context_emit(&d.ctx, ev);
  text = "changed";
  ASSERT_EQ(d.ctx.events.size(), 1u);
  EXPECT_EQ(d.ctx.events[0].text, "hello");
  // They last until the next dispatch, so the next build can consume them.
  d.begin();
  EXPECT_EQ(d.ctx.events.size(), 1u);
  d.dispatch();
  EXPECT_TRUE(d.ctx.events.empty());
}

// Each probe sits at its `at` rect, given as {l, r, t, b}, and its clip is that rect intersected
// with the parent's clip. For `partly`, {180, 260, 180, 260} meets {100, 200, 100, 200} to give
// {180, 200, 180, 200}. A child wholly outside its parent gets an empty clip.
TEST(Arrange, Clips_And_Hit_Testing) {
  Driver d;
  Element *parent = nullptr, *inside = nullptr, *partly = nullptr, *outside = nullptr;
  d.pass([&](Element* root) {
    parent = &probe(root, "parent", {100, 200, 100, 200})->element;
    inside = &probe(parent, "inside", {110, 150, 110, 150})->element;
    partly = &probe(parent, "partly", {180, 260, 180, 260})->element;
    outside = &probe(parent, "outside", {300, 400, 300, 400})->element;
  });
  EXPECT_EQ(parent->clip, (Rect{100, 200, 100, 200}));
  EXPECT_EQ(partly->bounds, (Rect{180, 260, 180, 260}));
  EXPECT_EQ(partly->clip, (Rect{180, 200, 180, 200}));
  EXPECT_EQ(outside->clip, (Rect{}));
  // Left and top edges are inside a rect and right and bottom edges are not, which is why x = 150
  // misses `inside` and x = 200 misses the parent.
  struct Case {
    int64_t x, y;
    Element* want;
  } cases[] = {
      {110, 120, inside},     // left edge is inside
      {150, 120, parent},     // right edge is outside the child
      {199, 199, partly},     // the later sibling is on top where they overlap
      {200, 199, d.ctx.root}, // right edge of the parent clip
      {350, 350, d.ctx.root}, // wholly clipped child is never hit
  };
  for (const Case& c : cases) EXPECT_EQ(element_at_point(d.ctx.root, c.x, c.y), c.want) << c.x << "," << c.y;
  // Disabling the parent takes its whole subtree out of hit testing, so the point falls through to
  // the root.
  parent->flags.set(Element_Flag::Disabled);
  EXPECT_EQ(element_at_point(d.ctx.root, 120, 120), d.ctx.root);
  // Committed bounds follow the last dispatch.
  EXPECT_EQ(d.state(d.id({"parent", "inside"}))->committed_bounds, (Rect{110, 150, 110, 150}));
}

// With no layout of its own, an element gives each child its own bounds. That nests down to a/b,
// which ends up with the full viewport.
TEST(Arrange, Generic_Layout_Overlays_Children) {
  Driver d;
  d.pass([&](Element* root) {
    Element* a = element_make_in_scope(&d.ctx, root, "a", {});
    element_make_in_scope(&d.ctx, a, "b", {});
  });
  EXPECT_EQ(d.element({"a", "b"})->bounds, d.ctx.viewport);
}

// receiver_press_left accepts only the left button, and receiver_key_activate accepts only Space
// and Enter. Together, the calls above leave three Activated events queued for the element's id
// within this build.
TEST(Receivers, Shared_Receivers) {
  Driver d;
  d.pass([&](Element* root) {
    Element* e = element_make_in_scope(&d.ctx, root, "button", {});
    EXPECT_TRUE(receiver_press_left(e, Mouse_Button::Left));
    EXPECT_FALSE(receiver_press_left(e, Mouse_Button::Right));
    EXPECT_TRUE(receiver_key_activate(e, Key::Space));
    EXPECT_TRUE(receiver_key_activate(e, Key::Enter));
    EXPECT_FALSE(receiver_key_activate(e, Key::Tab));
    EXPECT_FALSE(receiver_key_activate(e, Key::A));
    receiver_click_activate(e);
    EXPECT_EQ(d.count_events(e->id, Frame_Event_Kind::Activated), 3);
    EXPECT_EQ(receiver_cursor_hand(e), Cursor::Hand);
  });
}

// Search is depth-first in make order. A label counts only when one of its spans has the Match
// fill, so `a`, which has only a Selection span, is passed over. `b` inside `inner` is made before
// `c`, so it is found first.
TEST(Find_Rich_Label, First_Match_In_Depth_First_Order) {
  Driver d;
  // Builds a span with a default style, then sets only its fill.
  auto filled = [](int64_t start, int64_t end, Rich_Fill fill) {
    Rich_Span s{start, end, {}};
    s.style.fill = fill;
    return s;
  };
  // The span arrays are declared outside the build so that they outlive the pass that reads them.
  const Rich_Span plain[] = {filled(0, 3, Rich_Fill::Selection)};
  const Rich_Span hit[] = {filled(0, 2, Rich_Fill::None), filled(4, 6, Rich_Fill::Match)};
  d.pass([&](Element* root) {
    Element* box = element_make_in_scope(&d.ctx, root, "box", {});
    auto* a = element_make_in_scope<Rich_Label>(&d.ctx, box, "a", {}, "Rich_Label");
    a->rich.spans = plain;
    Element* inner = element_make_in_scope(&d.ctx, box, "inner", {});
    auto* b = element_make_in_scope<Rich_Label>(&d.ctx, inner, "b", {}, "Rich_Label");
    b->rich.spans = hit;
    auto* c = element_make_in_scope<Rich_Label>(&d.ctx, box, "c", {}, "Rich_Label");
    c->rich.spans = hit;
    EXPECT_EQ(find_rich_label(box), &b->element);
    EXPECT_EQ(find_rich_label(&a->element), nullptr);
  });
}

}  // namespace
