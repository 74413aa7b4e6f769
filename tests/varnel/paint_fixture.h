#pragma once
// The main window's painters under the headless driver: the appearance applied
// in every pass, the painters' shared values reset around each test, and
// lookups in the recorded commands.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "golden.h"
#include "renderer/command.h"
#include "task_list_fixture.h"
#include "varnel/app/app.h"
#include "varnel/app/paint_state.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel_test {

struct Paint_Fixture : App_Fixture {
  ui_test::Driver d;
  void SetUp() override { varnel::paint_state_reset(); }
  void TearDown() override { varnel::paint_state_reset(); }

  ui::Element* pass(const std::function<void(ui::Element*)>& build, float step = 0.016f) {
    return d.pass(
        [&](ui::Element* root) {
          varnel::appearance_apply(&d.ctx, state);
          build(root);
        },
        step);
  }
  ui::Painter painter(ui::Rect clip = {0, 800, 0, 600}) {
    return ui::Painter{&d.renderer, &d.frame, &d.ctx.theme, clip};
  }
  std::vector<renderer::Command>& commands() { return d.frame.prepared.commands; }
  void clear() { d.frame.prepared.commands.clear(); }

  // The recorded texts, in paint order.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const renderer::Command& c : commands())
      if (c.kind == renderer::Command_Kind::Glyph_Run) out.emplace_back(c.text);
    return out;
  }
  const renderer::Command* text_command(std::string_view text) {
    for (const renderer::Command& c : commands())
      if (c.kind == renderer::Command_Kind::Glyph_Run && c.text == text) return &c;
    return nullptr;
  }
  int count(renderer::Command_Kind kind) {
    int n = 0;
    for (const renderer::Command& c : commands()) n += c.kind == kind;
    return n;
  }
};

inline int64_t face_id(renderer::Face face) { return int64_t(face) + 1; }

}  // namespace varnel_test
