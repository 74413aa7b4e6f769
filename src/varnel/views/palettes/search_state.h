#pragma once
// The task search's state over the application: opening the palette, the
// result cache with the snippets of the kept rows, and the highlight.

#include <string_view>

namespace varnel {

struct App_State;

void search_open(App_State& state);
// Closes the palette; its query is kept for the next opening.
void search_close(App_State& state);
// Runs the search again only when the query, scope or project changed or a
// reload cleared the cache; builds the snippets of the kept rows with it.
// True when it ran.
bool search_update(App_State& state);
void search_highlight_clear(App_State& state);
void search_destroy(App_State& state);

}  // namespace varnel
