#include "ui/overlay.h"

#include "ui/context.h"

namespace ui {

void overlay_dismiss(Context* ctx, int64_t id) {
  auto it = ctx->overlay_sessions.find(id);
  if (it != ctx->overlay_sessions.end()) ctx->focused_id = it->second.focus_return;
  Frame_Event ev;
  ev.id = id;
  ev.kind = Frame_Event_Kind::Dismissed;
  context_emit(ctx, ev);
}

void overlay_raise_layers(Context* ctx) {
  if (!ctx->overlays.empty()) {
    for (Overlay* o : ctx->overlay_draw) {
      if (!o->tooltip) continue;
      o->element.flags.set(Element_Flag::Hidden);
      auto it = ctx->overlay_sessions.find(o->element.id);
      if (it != ctx->overlay_sessions.end()) {
        it->second.progress = 0;
        it->second.visible = false;
      }
    }
  }
  for (Overlay* o : ctx->overlay_draw)
    if (!o->tooltip) element_move_to_end(&o->element, ctx->root);
  for (Overlay* o : ctx->overlay_draw)
    if (o->tooltip) element_move_to_end(&o->element, ctx->root);
}

}  // namespace ui
