#!/bin/sh
# Checks that no file of src/varnel includes a header of a higher layer.
# The layer of each file comes from src/varnel/layers.txt (file, folder; the
# folder's first part is the layer). Works before and after the files move
# into their folders: files and includes are matched by their base name.
# Fails as well on a file missing from the table or a table line naming no
# file, so the table stays whole as files come and go.
# Usage: scripts/check_layers.sh [checkout]   (default: this checkout)
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
dir=$root/src/varnel
table=$dir/layers.txt
[ -f "$table" ] || { echo "check_layers: no $table" >&2; exit 2; }

files=$(cd "$dir" && find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
includes=$(cd "$dir" && grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"varnel/' $files |
  sed 's|^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"varnel/\([^"]*\)".*|\1 \2|' |
  sed 's|^[^ ]*/||; s| .*/| |') || true
printf '%s\n' "$includes" | awk -v files="$files" -v TABLE="$table" '
  function rank(folder,   top) {
    top = folder; sub(/\/.*/, "", top)
    if (top == "store") return 0
    if (top == "models") return 1
    if (top == "app") return 2
    if (top == "views") return 3
    if (top == "shell") return 4
    return -1
  }
  BEGIN {
    while ((getline line < TABLE) > 0) {
      sub(/#.*/, "", line); n = split(line, w, /[ \t]+/)
      if (line ~ /^[ \t]*$/) continue
      if (w[1] == "pending") { pending[w[2] " " w[3]] = 1; continue }
      if (n != 2 || rank(w[2]) < 0) { print "layers.txt: bad line: " line; bad = 1; continue }
      folder[w[1]] = w[2]
    }
    nf = split(files, fl, "\n")
    for (i = 1; i <= nf; i++) {
      b = fl[i]; sub(/.*\//, "", b); present[b] = 1
      if (!(b in folder)) { print "not in layers.txt: " fl[i]; bad = 1 }
      else if (fl[i] ~ /\// && fl[i] != folder[b] "/" b) { print "in the wrong folder: " fl[i] " (table: " folder[b] ")"; bad = 1 }
    }
    for (b in folder) if (!(b in present)) { print "layers.txt names a missing file: " b; bad = 1 }
  }
  NF == 2 && ($1 in folder) && ($2 in folder) {
    if (rank(folder[$2]) > rank(folder[$1])) {
      if (($1 " " $2) in pending) { seen[$1 " " $2] = 1; npend++; next }
      print "upward include: " $1 " (" folder[$1] ") includes " $2 " (" folder[$2] ")"; bad = 1
    }
  }
  END {
    for (p in pending) if (!(p in seen)) { print "pending include is gone, drop its line: " p; bad = 1 }
    if (npend) print "check_layers: " npend " pending upward includes"
    exit bad
  }'
echo "check_layers: ok"
