/*
 * Checks how a Box measures itself from its size and its children, and how it paints, through the
 * test Driver. A box given a zero size takes its width from its child and its height from the
 * child's height at that width. A nonzero part of the size replaces the measured value. Painting
 * runs the procedure passed to box_make, and a box without one still lets its children paint.
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "ui/box.h"
#include "ui/paint.h"

using namespace ui;
using ui_test::Driver;

namespace {

// A child that wants 200 wide and is 1000 / width tall.
Element* text_like(Element* parent) {
  // Made under the given parent, so the box counts it as its child. Its plain height of 7 is never
  // what the boxes below report, which shows that they ask for a height at a width.
  Element* e = element_make_in_scope(parent->ctx, parent, "text", {});
  e->control.get_width = [](Element*) -> int64_t { return 200; };
  e->control.get_height = [](Element*) -> int64_t { return 7; };
  e->control.get_height_for_width = [](Element*, int64_t w) -> int64_t { return w > 0 ? 1000 / w : 0; };
  return e;
}

TEST(Box, Measures) {
  Driver d;
  d.pass([&](Element* root) {
    Box* empty = box_make(root, "empty", {}, {}, nullptr, nullptr);
    EXPECT_EQ(empty->element.control.get_width(&empty->element), 0);
    EXPECT_EQ(empty->element.control.get_height(&empty->element), 0);
    EXPECT_EQ(empty->element.control.get_height_for_width(&empty->element, 50), 0);
    EXPECT_EQ(empty->element.struct_name, "Box");

    // With the width fixed at 120, the child is asked for its height at 120: 1000 / 120 = 8. The
    // box then needs no height-for-width of its own.
    Box* fixed = box_make(root, "fixed", {120, 0}, {Element_Flag::H_Fill}, nullptr, nullptr);
    text_like(&fixed->element);
    EXPECT_EQ(fixed->element.control.get_width(&fixed->element), 120);
    EXPECT_EQ(fixed->element.control.get_height(&fixed->element), 1000 / 120);
    EXPECT_EQ(fixed->element.control.get_height_for_width, nullptr);
    EXPECT_TRUE(fixed->element.flags.has(Element_Flag::H_Fill));

    Box* wrap = box_make(root, "wrap", {}, {}, nullptr, nullptr);
    text_like(&wrap->element);
    EXPECT_EQ(wrap->element.control.get_width(&wrap->element), 200);
    // The box takes the child's own width of 200, so its height is 1000 / 200 = 5, not the child's
    // 7.
    EXPECT_EQ(wrap->element.control.get_height(&wrap->element), 5);
    EXPECT_EQ(wrap->element.control.get_height_for_width(&wrap->element, 0), 0);

    Box* tall = box_make(root, "tall", {0, 40}, {}, nullptr, nullptr);
    text_like(&tall->element);
    EXPECT_EQ(tall->element.control.get_height(&tall->element), 40);

    Box* plain_child = box_make(root, "plain", {}, {}, nullptr, nullptr);
    Element* c = element_make_in_scope(&d.ctx, &plain_child->element, "c", {});
    c->control.get_height = [](Element*) -> int64_t { return 9; };
    // A child that has only get_height is asked for that height whatever the width, even a
    // negative one.
    EXPECT_EQ(plain_child->element.control.get_height_for_width(&plain_child->element, -5), 9);
  });
}

void paint_marker(Box* box, const Painter& painter, Context* ctx) {
  EXPECT_EQ(ctx, box->element.ctx);
  paint_fill(painter, box->element.bounds, 0xFFABCDEF, 0);
}

TEST(Box, Paints_Through_Its_Procedure_And_Children_After) {
  Driver d;
  d.ctx.theme.bg_app = 0;  // no background fill
  d.pass([&](Element* root) {
    Box* silent = box_make(root, "silent", {}, {}, nullptr, nullptr);
    box_make(&silent->element, "child", {}, {}, paint_marker, nullptr);
    Box* b = box_make(root, "b", {}, {}, paint_marker, nullptr);
    b->inspect_props.role = "chart";
    Inspect_Properties props;
    b->element.control.inspect(&b->element, &props);
    EXPECT_EQ(props.role, "chart");
  });
  const auto& c = d.paint();
  // Only two commands are painted, and both come from boxes given paint_marker. The silent box
  // draws nothing of its own.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].width, 800);
  EXPECT_EQ(c[1].primary_color, 0xFFABCDEFu);
  // A box without a paint procedure is still laid out, and both it and its child cover the whole
  // viewport.
  EXPECT_EQ(d.element({"silent"})->bounds, d.ctx.viewport);
  EXPECT_EQ(d.element({"silent", "child"})->bounds, d.ctx.viewport);
}

}  // namespace
