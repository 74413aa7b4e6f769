#include "ui/scroll.h"

#include <memory>

#include "ui/context.h"

namespace ui {

Scroll_Session* context_scroll_session(Context* ctx, int64_t id) {
  auto& slot = ctx->scroll_sessions[id];
  if (!slot) slot = std::make_unique<Scroll_Session>();
  slot->last_seen = ctx->frame;
  return slot.get();
}

namespace {

double clamp_target(double v, int64_t max) {
  if (v > double(max)) v = double(max);
  if (v < 0) v = 0;
  return v;
}

}  // namespace

void scroll_into_view(Scroll_View* view, Rect rect, int64_t margin, Context* ctx) {
  if (!view || view->element.id == 0) return;
  Scroll_Session* s = context_scroll_session(ctx, view->element.id);
  const Rect& v = s->viewport;
  double tx = s->target_x, ty = s->target_y;
  if (rect.l < v.l + margin) tx += double(rect.l - margin - v.l);
  if (rect.r > v.r - margin) tx += double(rect.r + margin - v.r);
  if (rect.t < v.t + margin) ty += double(rect.t - margin - v.t);
  if (rect.b > v.b - margin) ty += double(rect.b + margin - v.b);
  int64_t max_x = s->content_width - (v.r - v.l);
  int64_t max_y = s->content_height - (v.b - v.t);
  tx = clamp_target(tx, max_x > 0 ? max_x : 0);
  ty = clamp_target(ty, max_y > 0 ? max_y : 0);
  if (tx != s->target_x || ty != s->target_y) s->overlay_t = 1;
  s->target_x = tx;
  s->target_y = ty;
}

void virtual_list_layout(Element* list) {
  const auto* vl = reinterpret_cast<const Virtual_List*>(list);
  const Rect& b = list->bounds;
  for (Element* c = list->children.head; c; c = c->node.next) {
    int64_t index = reinterpret_cast<const Virtual_Row*>(c)->index;
    int64_t top = b.t + vl->row_height * index;
    element_arrange(c, Rect{b.l, b.r, top, top + vl->row_height});
  }
}

void virtual_keepalive_update(Context* ctx, int slot, int64_t id) {
  Virtual_Keepalive& k = ctx->virtual_keepalive[slot];
  k = Virtual_Keepalive{};
  Element* below = context_find(ctx, id);
  if (!below) return;
  for (Element* p = below->parent; p; below = p, p = p->parent) {
    if (p->control.layout == virtual_list_layout) {
      k.list_id = p->id;
      k.row_id = below->id;
      return;
    }
  }
}

}  // namespace ui
