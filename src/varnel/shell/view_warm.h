#pragma once
// Passes of the long views the window does not show, made while it is idle:
// the first switch into a view of thousands of tasks measured every title at
// the view's widths, built its columns or layers, faulted in the pages of
// what it keeps and rasterised glyphs, masks and shadows at its sizes, which
// cost it two to three times a later switch. Each view takes two idle turns:
// one builds and lays it out, the next paints it as the first frame of a
// switch from the view shown would and has the renderer make what that
// frame's raster needs (renderer::end_apart), composing no pixel. The pass
// runs in a UI context of its own that shares the window's view memory and
// renderer, so that nothing the window shows, focuses, scrolls or animates
// is touched; the switch then finds what it keeps ready. Done again for
// another snapshot, project, window size, scale or zoom.

#include <cstdint>
#include <memory>

#include "renderer/renderer.h"
#include "renderer/surface.h"
#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/shell/app_loop.h"

namespace varnel {

struct View_Warm {
  // What the passes were made for.
  uint64_t serial = 0;
  uint64_t links_serial = 0;
  int64_t project = -1;
  ui::Rect viewport;
  float zoom = 0, scale = 0;
  uint32_t warmed = 0;  // a bit per view, by View_Mode
  // A view built and laid out in one idle turn and painted and rasterised
  // in the next, each turn about half the wait of both for input that
  // comes meanwhile; dropped when the window built a pass in between.
  std::unique_ptr<ui::Context> built;
  View_Mode built_view{};
  int64_t built_after = -1;  // the window's pass count when it was built
  // The surface the passes are begun on (its pages never written), kept
  // while views are left to warm.
  std::unique_ptr<renderer::Surface> surface;
};

// The views warmed, in the order they are warmed: the ones whose first
// switch measures every task, then those whose first frame draws text and
// shapes at sizes no other view has.
inline constexpr View_Mode view_warm_order[] = {View_Mode::List, View_Mode::Board, View_Mode::Plan, View_Mode::Home,
                                                 View_Mode::Timeline};

// Whether an idle turn has a view to warm: the snapshot is whole (bodies
// read, relation graph in place, a serial of its own), a project is
// selected, nothing is open over the window and no gesture or animation is
// under way.
bool view_warm_due(View_Warm& warm, const ui::Context* ctx, const App_State& state, ui::Rect viewport);
// Takes the next idle turn's step when one is due: builds and lays out the
// next view, or paints and prepares the raster of the one built in the last turn; true
// when it did. `surface` is the window's, whose size the pass's own surface
// takes. The state, and the renderer's record of the window's surface, are
// left as they were, save for what the views and the renderer keep.
bool view_warm_step(View_Warm& warm, ui::Context* ctx, App_State& state, ui::Rect viewport, int64_t strip,
                    Build_Ui build, renderer::Frame* frame, const renderer::Surface* surface);
// Lets go of the passes' context and surface, before the renderer goes.
void view_warm_release(View_Warm& warm);

}  // namespace varnel
