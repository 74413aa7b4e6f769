#include "ui/text_field.h"

#include <algorithm>

#include "text_edit/text_edit.h"
#include "ui/context.h"

namespace ui {

const Text_Edit_Ops text_edit_ops = {
    [](text_edit::State* state) {
      text_edit::destroy(state);
      delete state;
    },
    [](const text_edit::State* state) { return state->selection; },
    [](text_edit::State* state) { state->selection[1] = state->selection[0]; },
};

void text_composition_clear(Text_Composition* composition) {
  composition->text.clear();
  composition->text.shrink_to_fit();
  composition->caret = 0;
  composition->selected_end = 0;
}

Composition_View text_composition_visual(Text_Field* field) {
  if (field->visual_ready)
    return {field->visual_text, field->visual_start, field->visual_end, field->visual_caret};
  std::string_view value = field->value ? std::string_view(*field->value) : std::string_view();
  const int64_t n = int64_t(value.size());
  std::array<int64_t, 2> sel{0, 0};
  const Text_Composition* comp = nullptr;
  if (field->session) {
    sel = field->session->edit.selection();
    comp = &field->session->composition;
  }
  Composition_View view;
  if (comp && !comp->text.empty()) {
    int64_t a = std::clamp(std::min(sel[0], sel[1]), int64_t(0), n);
    int64_t b = std::clamp(std::max(sel[0], sel[1]), a, n);
    view.text = context_frame_text(field->element.ctx, {value.substr(0, size_t(a)), comp->text, value.substr(size_t(b))});
    view.start = a;
    view.end = a + int64_t(comp->text.size());
    view.caret = a + comp->caret;
  } else {
    view.text = value;
    view.caret = std::clamp(sel[0], int64_t(0), n);
  }
  field->visual_text = view.text;
  field->visual_start = view.start;
  field->visual_end = view.end;
  field->visual_caret = view.caret;
  field->visual_ready = true;
  return view;
}

float text_field_caret_x(Text_Field* field) {
  Context* ctx = field->element.ctx;
  Composition_View view = text_composition_visual(field);
  int64_t caret = std::clamp(view.caret, int64_t(0), int64_t(view.text.size()));
  const Text_Font& font = ctx->theme.text_fonts[Text_Style::Body];
  float size = float(ctx->theme.font_size[font.size]);
  return float(renderer::text_size(ctx->renderer, font.face, view.text.substr(0, size_t(caret)), size).width);
}

}  // namespace ui
