#!/bin/sh
# Cases for scripts/check_layers.sh over a small made-up tree: each case
# writes two files and says whether the check must pass.
set -u
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# case NAME EXPECT(pass|fail) A_PATH A_INCLUDE [B_PATH]
case_run() {
  name=$1 expect=$2 a_path=$3 a_include=$4 b_path=${5:-store/b.h}
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/varnel/$(dirname "$a_path")" "$tmp/src/varnel/$(dirname "$b_path")"
  printf '#pragma once\n%s\n' "$a_include" > "$tmp/src/varnel/$a_path"
  printf '#pragma once\n' > "$tmp/src/varnel/$b_path"
  if sh "$check" "$tmp" > "$tmp/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL $name: expected $expect, got $got"; cat "$tmp/out"; failed=1
  fi
}

case_run downward pass app/a.h '#include "varnel/store/b.h"'
case_run same_layer pass app/a.h '#include "varnel/app/b.h"' app/b.h
case_run upward fail store/a.h '#include "varnel/app/b.h"' app/b.h
case_run upward_spaced fail store/a.h '#  include "varnel/app/b.h"' app/b.h
case_run views_over_views pass views/list/a.h '#include "varnel/views/board/b.h"' views/board/b.h
case_run views_under_shell fail views/list/a.h '#include "varnel/shell/b.h"' shell/b.h
case_run models_under_app fail models/a.h '#include "varnel/app/b.h"' app/b.h
case_run outside_the_folders fail a.h ''
case_run unknown_folder fail ui/a.h ''
case_run include_without_folder fail app/a.h '#include "varnel/b.h"'
exit $failed
