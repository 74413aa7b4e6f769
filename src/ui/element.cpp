/*
 * Derives element ids from keys, places element records in the frame arena, links them into their
 * parent's child list, and keeps per-id state and the queue of frame events. Each element with a
 * key gets an id scoped by its nearest ancestor that has an id. A repeated id within one build
 * stops the program. Receivers emit events during dispatch, and build code takes each event at
 * most once. The arrange and hit-test walks follow child order: arrange goes head to tail, and hit
 * testing goes tail to head.
 */
#include "ui/element.h"

#include <cstdio>
#include <cstdlib>

#include "renderer/renderer.h"
#include "ui/context.h"
#include "ui/rich_label.h"

namespace ui {

namespace {

constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;

}  // namespace

// Works like FNV-1a, but over decoded code points instead of bytes: xor each code point in, then
// multiply by the prime. An empty key returns the basis unchanged, but element_init gives no id to
// an empty key anyway.
uint64_t element_key_hash(std::string_view key) {
  uint64_t h = renderer::fnv_basis;
  size_t i = 0;
  while (i < key.size()) {
    // Standard decoding: an invalid or truncated sequence is U+FFFD for one byte.
    renderer::Decoded d = renderer::utf8_decode(key, i);
    h ^= d.code_point;
    h *= renderer::fnv_prime;
    // The loop ends only because each decode consumes at least one byte, including invalid
    // sequences.
    i += size_t(d.length);
  }
  return h;
}

// Scrambles every input bit across the word. The result is never 0, because 0 means "no id"
// everywhere: unkeyed elements have it, context_emit drops it, and id_derive reads it as the root
// scope.
uint64_t id_mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x == 0 ? 1 : x;
}

uint64_t id_root_seed() {
  // A function-local static, so the seed is computed once, on first use.
  static const uint64_t seed = id_mix(element_key_hash("fenwix-root") + golden);
  return seed;
}

// Mixing the scope into the key hash (with shifted copies of the scope) makes the same key give
// different ids under different scopes. The cast to int64_t can produce negative ids, but never 0.
int64_t id_derive(int64_t scope_id, std::string_view key) {
  uint64_t s = scope_id != 0 ? uint64_t(scope_id) : id_root_seed();
  return int64_t(id_mix(s ^ (element_key_hash(key) + golden + (s << 6) + (s >> 2))));
}

int64_t element_id_for(const Element* parent, std::string_view key) {
  // Unkeyed ancestors (id 0) are skipped. Children of an unkeyed container therefore share the
  // scope of the nearest keyed element, so equal keys under two unkeyed siblings collide.
  const Element* scope = parent;
  while (scope && scope->id == 0) scope = scope->parent;
  return id_derive(scope ? scope->id : 0, key);
}

void* element_arena_alloc(Context* ctx, size_t size, size_t align, std::string_view key) {
  // On failure this stops the program instead of returning null, so callers never check the
  // result.
  void* mem = ctx->element_arena.alloc(size, align);
  if (!mem) {
    std::fprintf(stderr,
                 "Fenwix could not allocate a %zu-byte element for key \"%.*s\": the frame element arena is out of "
                 "memory\n",
                 size, int(key.size()), key.data());
    std::abort();
  }
  return mem;
}

void panic_duplicate_id(std::string_view key) {
  std::fprintf(stderr, "duplicate element id for key \"%.*s\" in the same build\n", int(key.size()), key.data());
  std::abort();
}

void element_init(Element* e, Context* ctx, Element* parent, std::string_view key, Element_Flags flags,
                  std::string_view struct_name) {
  e->ctx = ctx;
  e->key = key;
  e->flags = flags;
  e->parent = parent;
  e->opacity = 1;
  e->struct_name = struct_name;
  // Only keyed elements get an id, a table entry and retained state. Unkeyed ones keep id 0 and a
  // null state.
  if (!key.empty()) {
    int64_t id = element_id_for(parent, key);
    e->id = id;
    // try_emplace fails when this build already holds the id, for example when two siblings use
    // the same key.
    auto [it, inserted] = ctx->id_table.try_emplace(id, e);
    if (!inserted) panic_duplicate_id(key);
    // The state lives in ctx->states, not in the arena, so hover, press and focus fades carry over
    // to the next pass with the same id.
    e->state = context_state(ctx, id);
    e->state->last_seen = ctx->frame;
  }
  if (parent) {
    // Appends at the tail in constant time, so children keep the order they were made in.
    e->node.prev = parent->children.tail;
    e->node.next = nullptr;
    if (parent->children.tail)
      parent->children.tail->node.next = e;
    else
      parent->children.head = e;
    parent->children.tail = e;
  }
}

void element_set_inspect_name(Element* parent, std::string_view key, std::string_view name) {
  if (!parent || key.empty()) return;
  // Recomputes the id exactly as element_init did. It works only after the element was made under
  // this same parent and key in this pass, and otherwise does nothing.
  Element* e = context_find(parent->ctx, element_id_for(parent, key));
  if (e) e->inspect_name = name;
}

Element_State* context_state(Context* ctx, int64_t id) {
  auto it = ctx->states.find(id);
  if (it != ctx->states.end()) return it->second.get();
  // Each state is held by unique_ptr, so Element_State pointers stay valid when the map grows.
  auto state = std::make_unique<Element_State>();
  state->last_seen = ctx->frame;
  Element_State* raw = state.get();
  ctx->states.emplace(id, std::move(state));
  return raw;
}

void context_emit(Context* ctx, const Frame_Event& event) {
  // Id 0 events are dropped because event_take never matches id 0.
  if (!ctx || event.id == 0) return;
  ctx->events.push_back(event);
}

Frame_Event* event_take_event(Context* ctx, int64_t id, Frame_Event_Kind kind) {
  if (!ctx || id == 0) return nullptr;
  // A linear scan in emission order, so the earliest matching unconsumed event wins.
  for (Frame_Event& ev : ctx->events) {
    if (ev.id == id && ev.kind == kind && !ev.consumed) {
      ev.consumed = true;
      return &ev;
    }
  }
  return nullptr;
}

bool event_take(Context* ctx, int64_t id, Frame_Event_Kind kind) { return event_take_event(ctx, id, kind) != nullptr; }

void element_move_to_end(Element* e, Element* new_parent) {
  Element* p = e->parent;
  if (!new_parent) new_parent = p;
  // Nothing happens when e is already last under the same parent, or when there is neither a
  // parent nor a new parent.
  if (!new_parent || (p == new_parent && p->children.tail == e)) return;
  if (p) {
    if (e->node.prev)
      e->node.prev->node.next = e->node.next;
    else
      p->children.head = e->node.next;
    if (e->node.next)
      e->node.next->node.prev = e->node.prev;
    else
      p->children.tail = e->node.prev;
  }
  // After unlinking, e is appended the same way element_init does, which puts it last in arrange
  // order and first in hit-test order.
  e->parent = new_parent;
  e->node.prev = new_parent->children.tail;
  e->node.next = nullptr;
  if (new_parent->children.tail)
    new_parent->children.tail->node.next = e;
  else
    new_parent->children.head = e;
  new_parent->children.tail = e;
}

void element_arrange(Element* e, Rect rect) {
  // The parent's clip must already be set, so parents are arranged before their children. An
  // element without a parent is clipped only to its own rect.
  Rect pclip = e->parent ? e->parent->clip : rect;
  e->clip = rect_intersect(rect, pclip);
  e->bounds = rect;
  // A custom layout replaces the default, which gives every child the full rect.
  if (e->control.layout) {
    e->control.layout(e);
    return;
  }
  for (Element* c = e->children.head; c; c = c->node.next) element_arrange(c, rect);
}

Element* element_at_point(Element* e, int64_t x, int64_t y) {
  if (!e) return nullptr;
  // A disabled or hidden element hides its whole subtree from hit testing.
  if (e->flags.has(Element_Flag::Disabled) || e->flags.has(Element_Flag::Hidden)) return nullptr;
  if (!rect_contains(e->clip, x, y)) return nullptr;
  if (e->control.find_by_point) return e->control.find_by_point(e, x, y);
  // Children are tried from tail to head, so the most recently added child wins where children
  // overlap. If no child is hit, e itself is returned, even when it has no id.
  for (Element* c = e->children.tail; c; c = c->node.prev)
    if (Element* hit = element_at_point(c, x, y)) return hit;
  return e;
}

Element* find_rich_label(Element* e) {
  if (!e) return nullptr;
  // The cast relies on Rich_Label starting with its Element, which element_make_in_scope checks.
  if (e->struct_name == "Rich_Label") {
    const Rich_Text& rich = reinterpret_cast<Rich_Label*>(e)->rich;
    // Only a label with at least one Match-filled span counts. The search is depth-first, parent
    // before children.
    for (const Rich_Span& span : rich.spans)
      if (span.style.fill == Rich_Fill::Match) return e;
  }
  for (Element* c = e->children.head; c; c = c->node.next)
    if (Element* hit = find_rich_label(c)) return hit;
  return nullptr;
}

bool element_within(const Element* e, const Element* ancestor) {
  // Inclusive: an element counts as within itself.
  for (; e; e = e->parent)
    if (e == ancestor) return true;
  return false;
}

bool receiver_press_left(Element*, Mouse_Button button) { return button == Mouse_Button::Left; }

void context_menu_request(Element* e) {
  Frame_Event ev;
  ev.id = e->id;
  ev.kind = Frame_Event_Kind::Context_Menu_Requested;
  // Records the mouse position at the time of the request, not the element's position.
  ev.point = e->ctx->mouse;
  context_emit(e->ctx, ev);
}

void receiver_click_activate(Element* e) {
  Frame_Event ev;
  ev.id = e->id;
  ev.kind = Frame_Event_Kind::Activated;
  context_emit(e->ctx, ev);
}

bool receiver_key_activate(Element* e, Key key) {
  // Returns false for other keys, so bubbling moves on to ancestors.
  if (key != Key::Space && key != Key::Enter) return false;
  receiver_click_activate(e);
  return true;
}

Cursor receiver_cursor_hand(Element*) { return Cursor::Hand; }

}  // namespace ui
