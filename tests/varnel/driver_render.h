#pragma once
// The headless driver's last pass painted into a surface at a scale, for
// comparing with reference pictures: the toolkit tests' own helper.

#include "golden.h"

namespace varnel_test {

using ui_test::render;

}  // namespace varnel_test
