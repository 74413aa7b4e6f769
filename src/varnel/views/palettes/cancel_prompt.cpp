/*
 * Asks for a reason before a task of the selected project is set to "canceled". Opening copies the
 * task's path and label into the shared Cancel_Prompt state and marks the text session for a
 * reset. The dialog is then rebuilt from that state on every pass, and the reason field writes
 * straight into prompt.reason. Confirming with the button or by submitting the field queues one
 * Task_Edit carrying the status and the trimmed reason, then closes the prompt.
 */
#include "varnel/views/palettes/cancel_prompt.h"

#include "text/utf8.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/text_field.h"
#include "varnel/app/app.h"
#include "varnel/store/task_write.h"

namespace varnel {

namespace {

constexpr int64_t prompt_width = 460;

// Queues the edit and closes; false (the prompt stays) for a blank reason.
bool cancel_confirm(App_State& state) {
  // The view points into prompt.reason, and the edit keeps a trimmed copy: "  duplicate " is
  // stored as "duplicate".
  const std::string_view reason = text::trim_white_space(state.cancel_prompt.reason);
  if (reason.empty()) return false;
  Task_Edit edit;
  // The path must be copied before cancel_prompt_close, because closing clears it.
  edit.path = state.cancel_prompt.path;
  edit.status = "canceled";
  edit.reason = std::string(reason);
  task_edit_queue(state, edit);
  cancel_prompt_close(state);
  return true;
}

// The field's own keys, except that Escape goes on to the dialog: a text
// field alone would only give up the focus, which the prompt takes back.
bool (*field_key_down)(ui::Element*, ui::Key) = nullptr;

// Returning false for Escape leaves the key unhandled, so the dialog receives it. Every other key
// goes to the field's original handler; if none was saved, the key is unhandled.
bool reason_key_down(ui::Element* e, ui::Key key) {
  if (key == ui::Key::Escape) return false;
  return field_key_down && field_key_down(e, key);
}

}  // namespace

// A missing project or an out-of-range index changes nothing, so an already open prompt stays as
// it is.
void cancel_prompt_open(App_State& state, int64_t task) {
  const Project* p = selected_project_get(state);
  if (!p || task < 0 || size_t(task) >= p->tasks.size()) return;
  Cancel_Prompt& prompt = state.cancel_prompt;
  // The reason is cleared on every opening, so text typed for an earlier task never carries over.
  prompt.reason.clear();
  prompt.path = p->tasks[size_t(task)].path;
  prompt.label = p->tasks[size_t(task)].label;
  prompt.open = true;
  prompt.reset_pending = true;
  state.rebuild = true;
}

// The reason is left in place here; cancel_prompt_open is what empties it.
void cancel_prompt_close(App_State& state) {
  state.cancel_prompt.open = false;
  state.cancel_prompt.path.clear();
  state.cancel_prompt.label.clear();
  state.rebuild = true;
}

void cancel_prompt_make(ui::Context* ctx, App_State& state) {
  Cancel_Prompt& prompt = state.cancel_prompt;
  ui::Dialog* dialog = nullptr;
  // A true return is treated as a dismissal. Building goes on while a dialog is still returned,
  // and the open check further down keeps events from being handled.
  if (ui::dialog_make(ctx, "cancel-task", prompt.open, ui::Dialog_Style::Centered, {prompt_width, 0}, &dialog))
    cancel_prompt_close(state);
  if (!dialog) return;

  ui::Panel* panel = ui::panel_make(&dialog->overlay.element, "panel", false, ui::Spacing_Size::MD, ui::Spacing_Size::LG);
  ui::Element* p = &panel->element;
  p->flags.set(ui::Element_Flag::H_Fill);
  std::string_view title = ui::context_frame_text(ctx, {"Cancel " + prompt.label});
  ui::label_make(p, "title", title, ui::Text_Style::Body, false, false);

  if (prompt.reset_pending) {
    // A fresh editing state over the emptied text puts the caret at the start.
    prompt.reset_pending = false;
    // The id comes from the same key and parent the field uses, so this is the field's own
    // session. It is reset before text_field_make runs in this pass.
    ui::Text_Session* session = ui::context_text_session(ctx, ui::element_id_for(p, "reason"));
    session->edit.reset();
    session->scroll_x = 0;
  }
  ui::Text_Field* field = ui::text_field_make(p, "reason", &prompt.reason, "Why is it canceled?");
  field->element.flags.set(ui::Element_Flag::H_Fill);
  // When the field already carries reason_key_down, saving it would make reason_key_down call
  // itself. The check saves only a handler that differs.
  if (field->element.input.key_down != reason_key_down) field_key_down = field->element.input.key_down;
  field->element.input.key_down = reason_key_down;
  dialog->initial_focus = field->element.id;
  const ui::Element* focused = ui::context_find(ctx, ctx->focused_id);
  // Focus is pulled to the field only when it is nowhere or outside the dialog, so a focused
  // button inside the dialog keeps it.
  if (prompt.open && (!focused || !ui::element_within(focused, &dialog->overlay.element)))
    ctx->focused_id = field->element.id;

  ui::Panel* buttons = ui::panel_make(p, "buttons", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  buttons->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Element* space = ui::element_make_in_scope(ctx, &buttons->element, "space", {});
  space->flags.set(ui::Element_Flag::H_Fill);
  ui::Button* keep = ui::button_make(&buttons->element, "keep", "Keep task", ui::Button_Variant::Default);
  ui::Button* confirm = ui::button_make(&buttons->element, "confirm", "Cancel task", ui::Button_Variant::Primary);

  if (!prompt.open) return;
  if (ui::event_take(ctx, keep->element.id, ui::Frame_Event_Kind::Activated)) {
    cancel_prompt_close(state);
    return;
  }
  // Both events are taken before acting, so neither is left over for the next pass. With a blank
  // reason the prompt stays open.
  const bool confirmed = ui::event_take(ctx, confirm->element.id, ui::Frame_Event_Kind::Activated);
  const bool submitted = ui::event_take(ctx, field->element.id, ui::Frame_Event_Kind::Text_Submitted);
  if (confirmed || submitted) cancel_confirm(state);
}

}  // namespace varnel
