#!/bin/sh
# Cases for scripts/check_layers.sh over a small made-up tree: each case
# writes two files under src/ and says whether the check must pass.
set -u
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# case NAME EXPECT(pass|fail) A_PATH A_INCLUDE [B_PATH]   (paths under src/)
case_run() {
  name=$1 expect=$2 a_path=$3 a_include=$4 b_path=${5:-varnel/store/b.h}
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/varnel" "$tmp/src/$(dirname "$a_path")" "$tmp/src/$(dirname "$b_path")"
  printf '#pragma once\n%s\n' "$a_include" > "$tmp/src/$a_path"
  printf '#pragma once\n' > "$tmp/src/$b_path"
  if sh "$check" "$tmp" > "$tmp/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL $name: expected $expect, got $got"; cat "$tmp/out"; failed=1
  fi
}

# The layers of src/varnel.
case_run downward pass varnel/app/a.h '#include "varnel/store/b.h"'
case_run same_layer pass varnel/app/a.h '#include "varnel/app/b.h"' varnel/app/b.h
case_run upward fail varnel/store/a.h '#include "varnel/app/b.h"' varnel/app/b.h
case_run upward_spaced fail varnel/store/a.h '#  include "varnel/app/b.h"' varnel/app/b.h
case_run views_over_views pass varnel/views/list/a.h '#include "varnel/views/board/b.h"' varnel/views/board/b.h
case_run views_under_shell fail varnel/views/list/a.h '#include "varnel/shell/b.h"' varnel/shell/b.h
case_run models_under_app fail varnel/models/a.h '#include "varnel/app/b.h"' varnel/app/b.h
case_run outside_the_folders fail varnel/a.h ''
case_run unknown_folder fail varnel/ui/a.h ''
case_run include_without_folder fail varnel/app/a.h '#include "varnel/b.h"'

# The packages under src/.
case_run package_below pass varnel/store/a.h '#include "text/b.h"' text/b.h
case_run package_above fail quick_open/a.h '#include "varnel/store/b.h"'
case_run package_above_spaced fail text/a.h '# include "ui/b.h"' ui/b.h
case_run package_of_the_same_rank fail quick_open/a.h '#include "markdown_view/b.h"' markdown_view/b.h
case_run package_own pass ui/a.h '#include "ui/b.h"' ui/b.h
case_run package_without_a_rank fail gadgets/a.h '#include "ui/b.h"' ui/b.h
case_run file_beside_the_packages fail a.h ''
case_run system_header pass ui/a.h '#include "nlohmann/json.hpp"'
exit $failed
