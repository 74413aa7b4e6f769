/*
 * Makes a path absolute where it can, then puts it on the clipboard or hands it to the native
 * reveal hook, and reports the result on the status line.
 */
#include "varnel/app/file_actions.h"

#include <string>

#include "varnel/app/app.h"
#include "varnel/store/paths.h"

namespace varnel {

namespace {

// An empty result from path_absolute_key means no absolute form, so the given path is kept.
std::string absolute_or_same(std::string_view path) {
  std::string absolute = path_absolute_key(path);
  return absolute.empty() ? std::string(path) : absolute;
}

}  // namespace

void copy_path(App_State& state, ui::Context* ctx, std::string_view path) {
  if (!ctx || !ctx->clipboard_set) return;
  const bool copied = ui::context_clipboard_set(ctx, absolute_or_same(path));
  set_status(state, copied ? "" : "Could not copy to the clipboard");
}

void reveal_file(App_State& state, std::string_view path) {
  const std::string absolute = absolute_or_same(path);
  // Without a reveal hook the call is skipped and counts as a failure.
  const bool ok = state.reveal_path && state.reveal_path(state.reveal_user, absolute);
  set_status(state, ok ? std::string() : "Could not show " + absolute);
}

}  // namespace varnel
