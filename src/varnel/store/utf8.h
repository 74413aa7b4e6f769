#pragma once
// The UTF-8 helpers live in the text package. The change watch still reaches
// its one decoder call through this name while that file is being reworked;
// nothing else includes it, and it goes once the watch includes
// "text/utf8.h" itself.

#include "text/utf8.h"

namespace varnel {

using text::utf8_next;

}  // namespace varnel
