#!/bin/sh
# Checks that no file of src/varnel includes a header of a higher layer.
# A file's layer is the first folder of its path under src/varnel:
#   store < models < app < views < shell
# The folders under views/ are one layer. A file outside these folders, or an
# include naming none of them, fails the check too, so a new file cannot slip
# in beside the layers.
# Usage: scripts/check_layers.sh [checkout]   (default: this checkout)
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
dir=$root/src/varnel
[ -d "$dir" ] || { echo "check_layers: no $dir" >&2; exit 2; }

files=$(cd "$dir" && find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
# Lines "F <file>" for every file, then "I <file> <included path>" for every
# include of a varnel header.
{
  printf '%s\n' "$files" | sed 's|^|F |'
  (cd "$dir" && grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"varnel/' $files) |
    sed 's|^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"varnel/\([^"]*\)".*|I \1 \2|'
} | awk '
  function rank(path,   top) {
    if (path !~ /\//) return -1
    top = path; sub(/\/.*/, "", top)
    if (top == "store") return 0
    if (top == "models") return 1
    if (top == "app") return 2
    if (top == "views") return 3
    if (top == "shell") return 4
    return -1
  }
  $1 == "F" && $2 != "" && rank($2) < 0 { print "not in a layer folder: " $2; bad = 1 }
  $1 == "I" && rank($2) >= 0 {
    if (rank($3) < 0) { print "include outside the layer folders: " $2 " includes varnel/" $3; bad = 1 }
    else if (rank($3) > rank($2)) { print "upward include: " $2 " includes varnel/" $3; bad = 1 }
  }
  END { exit bad }'
echo "check_layers: ok"
