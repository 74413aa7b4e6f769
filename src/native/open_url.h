// Opening a link in the desktop's default handler.
#pragma once

#include <string_view>

namespace native {

// Only web and mail links are handed to the desktop: any other scheme (file,
// a custom handler) could make a crafted link run something.
bool url_allowed(std::string_view url);

// Hands the URL, as one argument, to xdg-open on a short-lived thread of its
// own and returns at once; an empty or refused URL starts nothing. The caller
// never learns whether it opened.
void open_url(std::string_view url);

}  // namespace native
