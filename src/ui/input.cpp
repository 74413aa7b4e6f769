/*
 * Turns the frame's queued input into hover, press, focus, click, wheel, key and text deliveries
 * once the tree is built, and then advances the per-frame animations. context_dispatch arranges
 * the tree first, so hit tests use this pass's bounds, and then handles the input events in order.
 * The top overlay layer gates delivery: context_modal_contains limits targets to a modal layer,
 * and presses outside the layer can dismiss it or be swallowed. A press that a mouse_down receiver
 * accepts sets active_id, and that holder gets every move and the release until the press ends.
 * Afterwards each element's bounds are committed to its retained state.
 */
#include "ui/input.h"

#include <algorithm>
#include <cmath>

#include "ui/context.h"
#include "ui/paint.h"

namespace ui {

namespace {

// Offers the event to `from`, then each ancestor; the first receiver that
// returns true takes it.
template <class Try>
Element* bubble(Element* from, Try try_one) {
  // The starting element is offered first. A null start returns null.
  for (Element* e = from; e; e = e->parent)
    if (try_one(e)) return e;
  return nullptr;
}

Element* top_layer_element(Context* ctx) {
  if (ctx->overlays.empty()) return nullptr;
  // Null when the top layer's element was not built in this pass.
  return context_find(ctx, ctx->overlays.back().id);
}

bool moved_past_threshold(Point p, Point origin) {
  // Strictly greater, so a move of exactly drag_threshold is not yet a drag.
  return std::llabs(p.x - origin.x) > drag_threshold || std::llabs(p.y - origin.y) > drag_threshold;
}

// A press that ends without its own button's release still ends for the
// element holding it, so that whatever it tracks (a scroll-bar drag) stops.
void release_held_press(Context* ctx) {
  if (Element* holder = context_find(ctx, ctx->active_id))
    if (holder->input.mouse_up) holder->input.mouse_up(holder, ctx->press_button);
  // Cleared even when no holder was found, so the next press starts fresh.
  ctx->active_id = 0;
}

bool disabled_or_hidden_up_to(const Element* e, const Element* scope) {
  // The scope itself is checked, but ancestors above it are not.
  for (; e; e = e->parent) {
    if (e->flags.has(Element_Flag::Disabled) || e->flags.has(Element_Flag::Hidden)) return true;
    if (e == scope) break;
  }
  return false;
}

bool has_disabled_ancestor(const Element* e) {
  // Starts at the parent: e's own flags are not checked here.
  for (const Element* a = e->parent; a; a = a->parent)
    if (a->flags.has(Element_Flag::Disabled)) return true;
  return false;
}

bool try_bindings(Context* ctx, Element* e, const Shortcut_List& list, Key k, Modifiers m) {
  for (int64_t i = 0; i < list.count; ++i) {
    Shortcut_Binding b = list.data[i];
    // An action that returns false lets the search continue with later bindings.
    if (b.chord.key == k && b.chord.modifiers == m && b.action && b.action(ctx, e, b.user_data)) return true;
  }
  return false;
}

// Offers a chord in this order: to a focused text field that accepts input, then to element
// bindings from the focus up to the top layer, then to the global bindings. A Shift-only chord
// skips the text field step, because plain_or_command is false for it.
bool key_shortcuts(Context* ctx, Key k, Modifiers m) {
  Element* scope = top_layer_element(ctx);
  if (!scope) scope = ctx->root;
  if (!scope) return false;
  Element* focused = context_find(ctx, ctx->focused_id);
  bool focused_ok = focused && element_within(focused, scope) && !disabled_or_hidden_up_to(focused, scope);
  if (focused_ok && focused->control.get_text_input_target) {
    bool plain_or_command = m.empty() || m.has(Modifier::Control) || m.has(Modifier::Alt) || m.has(Modifier::Super);
    if (plain_or_command && focused->control.get_text_input_target(focused).accepting && focused->input.key_down &&
        focused->input.key_down(focused, k))
      return true;
  }
  // When focus is unusable the walk starts at the scope. It stops at the scope, so bindings of
  // elements beneath the top layer are never tried.
  for (Element* e = focused_ok ? focused : scope; e; e = e->parent) {
    bool skip = e->flags.has(Element_Flag::Hidden) || e->flags.has(Element_Flag::Disabled) || has_disabled_ancestor(e);
    if (!skip && try_bindings(ctx, e, e->shortcuts, k, m)) return true;
    if (e == scope) break;
  }
  for (size_t i = 0; i < ctx->shortcuts.size(); ++i) {
    Shortcut_Binding b = ctx->shortcuts[i];
    // Global actions receive a null element.
    if (b.chord.key == k && b.chord.modifiers == m && b.action && b.action(ctx, nullptr, b.user_data)) return true;
  }
  return false;
}

bool zoom_key(Context* ctx, Key k, Modifiers m) {
  // Requires Control and rejects Alt. Shift is allowed. Repeats reach this path too, because
  // on_key_down filters repeats only for shortcuts.
  if (!ctx->zoom_keys || !m.has(Modifier::Control) || m.has(Modifier::Alt)) return false;
  float z = effective_zoom(ctx->zoom);
  if (k == Key::Zero || k == Key::Keypad_0) {
    // Reset only flags a change when the zoom differs from 1, but the key is taken either way.
    if (z != 1) {
      ctx->zoom = 1;
      ctx->zoom_changed = true;
      ctx->zoom_pending = true;
    }
  } else if (k == Key::Minus || k == Key::Keypad_Subtract) {
    context_set_zoom(ctx, z - 0.1f);
  } else if (k == Key::Equal || k == Key::Keypad_Add) {
    context_set_zoom(ctx, z + 0.1f);
  } else {
    return false;
  }
  return true;
}

void bring_into_view(Context* ctx, int64_t id) {
  Element* e = context_find(ctx, id);
  if (!e) return;
  for (Element* a = e->parent; a; a = a->parent)
    if (a->struct_name == "Scroll_View") scroll_into_view(reinterpret_cast<Scroll_View*>(a), e->bounds, 0, ctx);
}

bool context_menu_key(Context* ctx, Key k) {
  if (k != Key::Up && k != Key::Down && k != Key::Home && k != Key::End) return false;
  Element* layer = top_layer_element(ctx);
  // Arrow navigation applies only when the top layer is an Overlay flagged as a context menu.
  if (!layer || layer->struct_name != "Overlay" || !reinterpret_cast<Overlay*>(layer)->context_menu) return false;
  std::vector<int64_t> stops;
  collect_tab_stops(layer, &stops);
  if (stops.empty()) return false;
  const int64_t n = int64_t(stops.size());
  auto at = std::find(stops.begin(), stops.end(), ctx->focused_id);
  bool none = at == stops.end();
  int64_t i = none ? -1 : int64_t(at - stops.begin());
  int64_t j = 0;
  switch (k) {
    // Wraps around. With n = 4 and focus at 0, Up gives (0 + 3) % 4 = 3. With nothing focused, Up
    // picks the last stop and Down the first.
    case Key::Up: j = none ? n - 1 : (i + n - 1) % n; break;
    case Key::Down: j = none ? 0 : (i + 1) % n; break;
    case Key::Home: j = 0; break;
    default: j = n - 1; break;
  }
  ctx->focused_id = stops[size_t(j)];
  bring_into_view(ctx, ctx->focused_id);
  return true;
}

void focus_step(Context* ctx, Modifiers m) {
  // The ring is the tab stops of a modal top layer when one exists. Otherwise it is the stops of
  // the whole root tree.
  Element* ring_root = ctx->root;
  if (!ctx->overlays.empty() && ctx->overlays.back().modal)
    if (Element* layer = top_layer_element(ctx)) ring_root = layer;
  std::vector<int64_t> ring;
  if (ring_root) collect_tab_stops(ring_root, &ring);
  if (ring.empty()) return;
  const int64_t n = int64_t(ring.size());
  auto at = std::find(ring.begin(), ring.end(), ctx->focused_id);
  bool back = m.has(Modifier::Shift);
  int64_t j;
  if (at == ring.end()) {
    j = back ? n - 1 : 0;
  } else {
    int64_t i = int64_t(at - ring.begin());
    // Example: n = 3 and i = 2. Tab gives (2 + 1) % 3 = 0, and Shift+Tab gives (2 + 2) % 3 = 1.
    j = back ? (i + n - 1) % n : (i + 1) % n;
  }
  int64_t previous = ctx->focused_id;
  ctx->focused_id = ring[size_t(j)];
  bring_into_view(ctx, ctx->focused_id);
  // Tabbing away from an element with a select session clears that element's checked state.
  if (ctx->focused_id != previous && ctx->select_sessions.count(previous)) {
    auto st = ctx->states.find(previous);
    if (st != ctx->states.end()) st->second->checked = false;
  }
}

void on_pointer_move(Context* ctx, Point p) {
  ctx->mouse = p;
  ctx->mouse_inside = true;
  // While a press is held, every move goes to the holder and hover stays pinned to it, with no
  // modal check. press_dragged is never cleared here, only by the next press.
  if (Element* holder = context_find(ctx, ctx->active_id)) {
    if (moved_past_threshold(p, ctx->press_origin)) ctx->press_dragged = true;
    ctx->hovered_id = ctx->active_id;
    if (holder->input.mouse_moved) holder->input.mouse_moved(holder, p.x, p.y);
    return;
  }
  Element* hit = element_at_point(ctx->root, p.x, p.y);
  // Outside a modal layer nothing is hovered and no move is delivered.
  if (hit && context_modal_contains(ctx, hit)) {
    ctx->hovered_id = hit->id;
    bubble(hit, [&](Element* e) { return e->input.mouse_moved && e->input.mouse_moved(e, p.x, p.y); });
  } else {
    ctx->hovered_id = 0;
  }
}

void on_pointer_down(Context* ctx, Point p, Mouse_Button b) {
  ctx->mouse = p;
  ctx->focus_from_keyboard = false;
  // A press breaks any wheel latch.
  ctx->wheel_latch_id = 0;
  Element* hit = element_at_point(ctx->root, p.x, p.y);

  if (!ctx->overlays.empty()) {
    const Overlay_Layer top = ctx->overlays.back();
    Element* layer = context_find(ctx, top.id);
    // A press outside the top layer closes it when it dismisses on outside presses. A modal layer
    // swallows such a press. A layer that is neither lets the press through.
    if (layer && !(hit && element_within(hit, layer))) {
      if (top.dismiss_outside) {
        overlay_dismiss(ctx, top.id);
        release_held_press(ctx);
        return;
      }
      if (top.modal) {
        release_held_press(ctx);
        return;
      }
    }
  }

  // Releasing any held press first makes a second button's press end the first one.
  release_held_press(ctx);
  ctx->press_count += 1;
  ctx->press_dragged = false;
  // A press on nothing, or below a modal layer, clears focus.
  if (!hit || !context_modal_contains(ctx, hit)) {
    ctx->hovered_id = 0;
    ctx->press_target_id = 0;
    ctx->focused_id = 0;
    return;
  }
  ctx->hovered_id = hit->id;
  ctx->press_target_id = hit->id;
  ctx->focused_id = 0;
  // Focus goes to the nearest ancestor-or-self tab stop with an id, or to nothing.
  for (Element* e = hit; e; e = e->parent)
    if (e->flags.has(Element_Flag::Tab_Stop) && e->id != 0) {
      ctx->focused_id = e->id;
      break;
    }
  Element* holder = bubble(hit, [&](Element* e) { return e->input.mouse_down && e->input.mouse_down(e, b); });
  // Only a receiver whose mouse_down returns true becomes the holder. Without one, no click
  // follows.
  if (!holder) return;
  ctx->active_id = holder->id;
  ctx->press_button = b;
  ctx->press_origin = p;
  // Counts consecutive presses on the same holder within double_click_seconds, so a third quick
  // press gives click_count 3.
  bool again = holder->id == ctx->last_click_id && ctx->time_seconds - ctx->last_click_time < double_click_seconds;
  ctx->click_count = again ? ctx->click_count + 1 : 1;
  ctx->last_click_id = holder->id;
  ctx->last_click_time = ctx->time_seconds;
}

void on_pointer_up(Context* ctx, Point p, Mouse_Button b) {
  ctx->mouse = p;
  Element* holder = context_find(ctx, ctx->active_id);
  Element* hit = element_at_point(ctx->root, p.x, p.y);
  // No press is held, so the release just bubbles from the hit element.
  if (!holder) {
    // Without a press, a release below a modal layer is as swallowed as the
    // press before it was.
    if (hit && !context_modal_contains(ctx, hit)) hit = nullptr;
    ctx->hovered_id = hit ? hit->id : 0;
    ctx->active_id = 0;
    bubble(hit, [&](Element* e) { return e->input.mouse_up && e->input.mouse_up(e, b); });
    return;
  }
  ctx->hovered_id = hit ? hit->id : 0;
  if (moved_past_threshold(p, ctx->press_origin)) ctx->press_dragged = true;
  // Gives the holder the release position as a final move when the press became a drag.
  if (ctx->press_dragged && holder->input.mouse_moved) holder->input.mouse_moved(holder, p.x, p.y);
  if (holder->input.mouse_up) {
    holder->input.mouse_up(holder, b);
    // Another button's release ends the press too; its holder hears the end
    // of its own button.
    if (b != ctx->press_button) holder->input.mouse_up(holder, ctx->press_button);
  }
  // A click needs the press button released over the holder's subtree. With click_count of 2 or
  // more and no double_clicked receiver, clicked fires instead.
  if (hit && b == ctx->press_button && element_within(hit, holder)) {
    if (ctx->click_count >= 2 && !ctx->press_dragged && holder->input.double_clicked)
      holder->input.double_clicked(holder);
    else if (holder->input.clicked)
      holder->input.clicked(holder);
  }
  // A drag breaks the double-click chain.
  if (ctx->press_dragged) ctx->last_click_id = 0;
  ctx->active_id = 0;
}

void on_wheel(Context* ctx, Point p, float dx, float dy) {
  int64_t now = context_now_ns(ctx);
  // Wheel events within wheel_latch_ns of the last delivery go to the same element even if the
  // pointer moved, so one scroll gesture stays in one view. Each delivery extends the latch.
  if (ctx->wheel_latch_id != 0 && now - ctx->wheel_latch_tick < wheel_latch_ns) {
    Element* latched = context_find(ctx, ctx->wheel_latch_id);
    if (latched && latched->input.mouse_wheel && context_modal_contains(ctx, latched)) {
      latched->input.mouse_wheel(latched, dx, dy);
      ctx->wheel_latch_tick = now;
      return;
    }
  }
  // The latch is dropped when it expired, or its element is gone, lacks a wheel receiver, or is
  // outside a modal layer.
  ctx->wheel_latch_id = 0;
  Element* hit = element_at_point(ctx->root, p.x, p.y);
  if (!hit || !context_modal_contains(ctx, hit)) return;
  Element* taker = bubble(hit, [&](Element* e) { return e->input.mouse_wheel && e->input.mouse_wheel(e, dx, dy); });
  if (taker) {
    ctx->wheel_latch_id = taker->id;
    ctx->wheel_latch_tick = now;
  }
}

void on_key_down(Context* ctx, const Input_Event& ev) {
  const Key k = ev.key;
  const Modifiers m = ev.modifiers;
  ctx->suppress_text_input = false;
  ctx->focus_from_keyboard = true;
  // Key repeats never trigger shortcuts. A taken shortcut or zoom key suppresses the next text
  // input event, so the typed character is not inserted.
  if (!ev.repeat && k != Key::Unknown && key_shortcuts(ctx, k, m)) {
    ctx->shortcut_handled = true;
    ctx->suppress_text_input = true;
    return;
  }
  if (zoom_key(ctx, k, m)) {
    ctx->shortcut_handled = true;
    ctx->suppress_text_input = true;
    return;
  }
  // Escape dismisses only the topmost layer, and only when that layer allows it.
  if (k == Key::Escape && !ctx->overlays.empty() && ctx->overlays.back().dismiss_escape) {
    overlay_dismiss(ctx, ctx->overlays.back().id);
    return;
  }
  if (context_menu_key(ctx, k)) return;
  if (k == Key::Tab) {
    focus_step(ctx, m);
    return;
  }
  // With no focused element, the bubble starts from null and delivers nothing.
  bubble(context_find(ctx, ctx->focused_id), [&](Element* e) { return e->input.key_down && e->input.key_down(e, k); });
}

}  // namespace

bool context_modal_contains(Context* ctx, const Element* e) {
  if (ctx->overlays.empty() || !ctx->overlays.back().modal) return true;
  Element* layer = context_find(ctx, ctx->overlays.back().id);
  // With a modal layer on top, an element counts only inside it. A layer not built this pass
  // admits nothing.
  if (!layer || !e) return false;
  return element_within(e, layer);
}

void collect_tab_stops(const Element* e, std::vector<int64_t>* list) {
  if (!e) return;
  // A hidden, disabled or disabled-ancestor element removes its whole subtree. The walk goes
  // parent before children, and that order is the tab order.
  if (e->flags.has(Element_Flag::Hidden) || e->flags.has(Element_Flag::Disabled) || has_disabled_ancestor(e)) return;
  if (e->flags.has(Element_Flag::Tab_Stop) && e->id != 0) list->push_back(e->id);
  for (const Element* c = e->children.head; c; c = c->node.next) collect_tab_stops(c, list);
}

void context_dispatch(Context* ctx) {
  // Layers are raised and the debug tray is built before arranging, so hit tests see the final
  // tree. Events are cleared before input is handled, so only events from this dispatch remain for
  // the next build to take.
  ctx->building = false;
  overlay_raise_layers(ctx);
  debug_tray_build(ctx);  // after the application's tree and its overlays: on top of both
  if (ctx->root) element_arrange(ctx->root, ctx->viewport);
  context_clear_events(ctx);

  for (size_t i = 0; i < ctx->input.size(); ++i) {
    const Input_Event ev = ctx->input[i];
    ctx->current_modifiers = ev.modifiers;
    switch (ev.kind) {
      case Input_Event_Kind::Pointer_Move: on_pointer_move(ctx, ev.position); break;
      case Input_Event_Kind::Pointer_Down: on_pointer_down(ctx, ev.position, ev.button); break;
      case Input_Event_Kind::Pointer_Up: on_pointer_up(ctx, ev.position, ev.button); break;
      case Input_Event_Kind::Wheel: on_wheel(ctx, ev.position, ev.delta_x, ev.delta_y); break;
      case Input_Event_Kind::Key_Down: on_key_down(ctx, ev); break;
      case Input_Event_Kind::Text_Input:
        // The suppress flag swallows exactly one text input event. on_key_down also resets it at
        // the start of each key.
        if (ctx->suppress_text_input) {
          ctx->suppress_text_input = false;
        } else if (Element* f = context_find(ctx, ctx->focused_id); f && context_modal_contains(ctx, f)) {
          if (f->input.text_input) f->input.text_input(f, ev.text);
        }
        break;
      case Input_Event_Kind::Composition:
        if (Element* f = context_find(ctx, ctx->focused_id); f && context_modal_contains(ctx, f)) {
          if (f->input.composition) f->input.composition(f, ev.text, ev.start, ev.length);
        }
        break;
      case Input_Event_Kind::Pointer_Leave:
        ctx->mouse_inside = false;
        ctx->hovered_id = 0;
        break;
      case Input_Event_Kind::Focus_Lost:
        ctx->mouse_inside = false;
        // Losing window focus ends a held press and clears focus and hover.
        release_held_press(ctx);
        ctx->focused_id = 0;
        ctx->hovered_id = 0;
        break;
      case Input_Event_Kind::Key_Up:
      case Input_Event_Kind::Focus_Gained:
      case Input_Event_Kind::Modifiers_Changed: break;
    }
  }

  // Hover follows elements that moved under a still pointer.
  if (ctx->mouse_inside && !context_find(ctx, ctx->active_id)) {
    Element* hit = element_at_point(ctx->root, ctx->mouse.x, ctx->mouse.y);
    int64_t hover = hit && context_modal_contains(ctx, hit) ? hit->id : 0;
    if (hover != ctx->hovered_id) {
      ctx->hovered_id = hover;
      ctx->frame_requested = true;
    }
  }

  // Every session that is not focused drops its composition and collapses its selection. If a
  // composition had text, the platform input state is asked to reset.
  auto settle_unfocused = [ctx](auto& sessions) {
    for (auto& [id, s] : sessions) {
      if (id == ctx->focused_id) continue;
      if (!s->composition.text.empty()) ctx->text_input_reset_requested = true;
      text_composition_clear(&s->composition);
      s->edit.collapse();
      s->caret.ready = false;
    }
  };
  settle_unfocused(ctx->text_sessions);
  settle_unfocused(ctx->text_area_sessions);

  frame_animate(ctx);

  // Every id built this pass stores this pass's bounds in its retained state.
  for (auto& [id, e] : ctx->id_table)
    if (e->state) e->state->committed_bounds = e->bounds;
  ctx->debug.last.ui_ms = float(double(context_now_ns(ctx) - ctx->debug.frame_started) / 1e6);
  ctx->debug.last.retained_states = int64_t(ctx->states.size());
}

namespace {

// Moves by at most step and never overshoots. Example: 0.9 toward 1 with step 0.25 gives 1. A NaN
// value snaps straight to the target.
float approach(float value, float target, float step) {
  if (std::isnan(value)) return target;
  if (value < target) return value + step >= target ? target : value + step;
  if (value > target) return value - step <= target ? target : value - step;
  return value;
}

void animate_focused_text_field(Context* ctx, float dt, bool off) {
  Element* e = context_find(ctx, ctx->focused_id);
  if (!e || e->struct_name != "Text_Field" || !e->control.get_text_input_target) return;
  auto it = ctx->text_sessions.find(e->id);
  if (it == ctx->text_sessions.end()) return;
  Text_Session* session = it->second.get();
  auto* field = reinterpret_cast<Text_Field*>(e);

  const Theme& theme = ctx->theme;
  int64_t pad = theme.padding[Spacing_Size::SM];
  int64_t w = (e->bounds.r - pad) - (e->bounds.l + pad);
  if (w < 1) w = 1;
  Composition_View view = text_composition_visual(field);
  const Text_Font& body = theme.text_fonts[Text_Style::Body];
  int64_t width = renderer::text_size(ctx->renderer, body.face, view.text, float(theme.font_size[body.size])).width;
  float caret = text_field_caret_x(field);
  if (width < w) {
    session->scroll_x = 0;
  } else {
    // Keeps the caret at least margin px inside the field. Example: w = 100 gives margin 8. With
    // width 300, max_scroll is 208. A caret at 150 with s = 0 exceeds 92, so s becomes 150 + 8 −
    // 100 = 58.
    int64_t margin = std::min<int64_t>(w / 4, 8);
    int64_t max_scroll = std::max<int64_t>(width + margin - w, 0);
    double s = double(std::clamp<int64_t>(session->scroll_x, 0, max_scroll));
    if (caret - s > double(w - margin)) s = caret + double(margin) - double(w);
    if (caret - s < double(margin)) s = caret - double(margin);
    session->scroll_x = std::clamp<int64_t>(int64_t(s), 0, max_scroll);
  }
  Caret_Motion& cm = session->caret;
  // The animated caret x is clamped into the visible span before it moves toward the new caret.
  if (cm.ready) cm.x = std::clamp(cm.x, float(session->scroll_x), float(session->scroll_x + w - 1));
  caret_motion_update(&cm, caret, 0, dt, off || theme.caret_motion_disabled, context_now_ns(ctx));
}

}  // namespace

void frame_animate(Context* ctx) {
  const float dt = motion_step(ctx);
  const bool off = motion_off(ctx);

  // With motion off the step is 1, which reaches any target in [0, 1] in one frame.
  float fade = off ? 1.0f : ctx->theme.animation_speed * dt;
  for (auto& [id, s] : ctx->states) {
    s->hover_t = approach(s->hover_t, id == ctx->hovered_id ? 1.0f : 0.0f, fade);
    s->press_t = approach(s->press_t, id == ctx->active_id ? 1.0f : 0.0f, fade);
    s->focus_t = approach(s->focus_t, id == ctx->focused_id ? 1.0f : 0.0f, fade);
  }

  for (auto& [id, o] : ctx->overlay_sessions) {
    // Only animated overlays built this frame advance. Opening takes 0.16 s and closing 0.12 s.
    if (o.last_seen != ctx->frame || !o.animated) continue;
    float target = o.visible ? 1.0f : 0.0f;
    float step = off ? 1.0f : dt / (o.visible ? 0.16f : 0.12f);
    o.progress = approach(o.progress, target, step);
    if (Element* e = context_find(ctx, id); e && e->struct_name == "Overlay")
      reinterpret_cast<Overlay*>(e)->progress = o.progress;
  }

  for (auto& [id, s] : ctx->scroll_sessions) {
    if (s->last_seen != ctx->frame) continue;
    if (off) {
      s->scroll_x = s->target_x;
      s->scroll_y = s->target_y;
      s->overlay_t = 0;
      continue;
    }
    if (!s->dragging) {
      // Exponential easing with a 45 ms time constant. At dt = 0.016, k ≈ 0.70, so about 30% of
      // the remaining distance is covered per frame. Within half a pixel it snaps to the target.
      // Dragging skips the easing.
      double k = std::exp(-double(dt) / 0.045);
      s->scroll_x = s->target_x + (s->scroll_x - s->target_x) * k;
      s->scroll_y = s->target_y + (s->scroll_y - s->target_y) * k;
      if (std::fabs(s->scroll_x - s->target_x) < 0.5) s->scroll_x = s->target_x;
      if (std::fabs(s->scroll_y - s->target_y) < 0.5) s->scroll_y = s->target_y;
    }
    // overlay_t falls at 2.5 per second, from 1 to 0 in 0.4 s.
    if (s->overlay_t > 0) s->overlay_t = std::max(0.0f, s->overlay_t - 2.5f * dt);
  }

  motion_tracks_advance(ctx);
  animate_focused_text_field(ctx, dt, off);
}

}  // namespace ui
