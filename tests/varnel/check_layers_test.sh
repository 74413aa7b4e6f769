#!/bin/sh
# Cases for scripts/check_layers.sh over a small made-up tree: each case
# writes a table and two files and says whether the check must pass.
set -u
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# case NAME EXPECT(pass|fail) TABLE A_PATH A_INCLUDE [B_PATH]
case_run() {
  name=$1 expect=$2 table=$3 a_path=$4 a_include=$5 b_path=${6:-store_b.h}
  rm -rf "$tmp/src"
  mkdir -p "$tmp/src/varnel/$(dirname "$a_path")" "$tmp/src/varnel/$(dirname "$b_path")"
  printf '%b' "$table" > "$tmp/src/varnel/layers.txt"
  printf '#pragma once\n%s\n' "$a_include" > "$tmp/src/varnel/$a_path"
  printf '#pragma once\n' > "$tmp/src/varnel/$b_path"
  if sh "$check" "$tmp" > "$tmp/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL $name: expected $expect, got $got"; cat "$tmp/out"; failed=1
  fi
}

both='app_a.h app\nstore_b.h store\n'
case_run downward pass "$both" app_a.h '#include "varnel/store_b.h"'
case_run same_layer pass 'app_a.h app\nstore_b.h app\n' app_a.h '#include "varnel/store_b.h"'
case_run upward fail 'app_a.h store\nstore_b.h app\n' app_a.h '#include "varnel/store_b.h"'
case_run upward_spaced fail 'app_a.h store\nstore_b.h app\n' app_a.h '#  include "varnel/store_b.h"'
case_run views_over_views pass 'app_a.h views/list\nstore_b.h views/board\n' app_a.h '#include "varnel/store_b.h"'
case_run views_under_shell fail 'app_a.h views/list\nstore_b.h shell\n' app_a.h '#include "varnel/store_b.h"'
case_run pending pass 'app_a.h store\nstore_b.h app\npending app_a.h store_b.h\n' app_a.h '#include "varnel/store_b.h"'
case_run pending_gone fail "${both}pending app_a.h store_b.h\n" app_a.h '#include "varnel/store_b.h"'
case_run not_in_table fail 'app_a.h app\n' app_a.h ''
case_run missing_file fail "${both}gone.h store\n" app_a.h ''
case_run bad_layer fail 'app_a.h ui\nstore_b.h store\n' app_a.h ''
case_run moved pass "$both" app/app_a.h '#include "varnel/store/store_b.h"' store/store_b.h
case_run moved_upward fail 'app_a.h store\nstore_b.h app\n' store/app_a.h '#include "varnel/app/store_b.h"' app/store_b.h
case_run wrong_folder fail "$both" views/app_a.h ''
exit $failed
