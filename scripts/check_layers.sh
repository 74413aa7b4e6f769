#!/bin/sh
# Checks that no file under src/ includes a header of a package or layer
# above its own.
#
# The packages under src/ stand in ranks, lowest first; a file of a package
# may include its own package's headers and those of packages of a lower
# rank only:
#   0  text markdown renderer native update
#   1  text_edit
#   2  ui
#   3  markdown_view quick_open
#   4  varnel
# A new package gets its rank here; a folder under src/ that has none fails
# the check, so a package cannot slip in beside the ranks.
#
# Within src/varnel a file's layer is the first folder of its path there:
#   store < models < app < views < shell
# The folders under views/ are one layer. A file outside these folders, or an
# include naming none of them, fails the check too.
# Usage: scripts/check_layers.sh [checkout]   (default: this checkout)
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
dir=$root/src
[ -d "$dir/varnel" ] || { echo "check_layers: no $dir/varnel" >&2; exit 2; }

files=$(cd "$dir" && find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
# Lines "P <package>" for every folder under src/, "F <file>" for every file,
# then "I <file> <included path>" for every include naming a folder.
{
  (cd "$dir" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./|P |' | sort)
  printf '%s\n' "$files" | sed 's|^|F |'
  (cd "$dir" && grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' $files) |
    sed 's|^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*|I \1 \2|'
} | awk '
  BEGIN {
    split("text markdown renderer native update", r0, " ")
    for (k in r0) package_rank[r0[k]] = 0
    package_rank["text_edit"] = 1
    package_rank["ui"] = 2
    package_rank["markdown_view"] = 3
    package_rank["quick_open"] = 3
    package_rank["varnel"] = 4
  }
  function top(path,   t) { t = path; sub(/\/.*/, "", t); return t }
  function rest(path,   r) { r = path; sub(/^[^\/]*\//, "", r); return r }
  # The layer of a path under src/varnel; -1 for none.
  function rank(path,   t) {
    if (path !~ /\//) return -1
    t = top(path)
    if (t == "store") return 0
    if (t == "models") return 1
    if (t == "app") return 2
    if (t == "views") return 3
    if (t == "shell") return 4
    return -1
  }
  $1 == "P" { packages[$2] = 1; if (!($2 in package_rank)) { print "package without a rank: src/" $2; bad = 1 } }
  $1 == "F" && $2 != "" && $2 !~ /\// { print "not in a package folder: " $2; bad = 1 }
  $1 == "F" && $2 != "" && top($2) == "varnel" && rank(rest($2)) < 0 { print "not in a layer folder: " $2; bad = 1 }
  $1 == "I" {
    from = top($2); to = top($3)
    if (!(to in packages)) next  # a header of a system library
    if (from != to) {
      if (!(from in package_rank) || !(to in package_rank)) next  # reported above
      if (package_rank[to] >= package_rank[from]) { print "upward include: " $2 " includes " $3; bad = 1 }
      next
    }
    if (from != "varnel") next
    a = rest($2); b = rest($3)
    if (rank(a) < 0) next  # reported above
    if (rank(b) < 0) { print "include outside the layer folders: " $2 " includes " $3; bad = 1 }
    else if (rank(b) > rank(a)) { print "upward include: " $2 " includes " $3; bad = 1 }
  }
  END { exit bad }'
echo "check_layers: ok"
