#!/bin/bash
# Moves the files of src/varnel into the folders src/varnel/layers.txt names,
# with git mv, and rewrites what names them: #include "varnel/x.h" becomes
# #include "varnel/<folder>/x.h" in every tracked C++ file, and the bare
# source names of src/varnel/CMakeLists.txt gain their folder. Safe to run
# again: moved files and rewritten includes are left as they are. Stops
# before touching anything when the table and the folder disagree.
# Usage: scripts/move_layers.sh   (from anywhere in the checkout)
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
cd "$root"
dir=src/varnel
table=$dir/layers.txt

declare -A folder
while read -r file dest rest; do
  [[ -z "$file" || "$file" == \#* || "$file" == pending ]] && continue
  folder[$file]=$dest
done < "$table"

# Every file must be in the table, and every table line must name a file.
bad=0
while IFS= read -r path; do
  base=${path##*/}
  if [[ -z "${folder[$base]:-}" ]]; then echo "not in layers.txt: $path" >&2; bad=1; fi
done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
for base in "${!folder[@]}"; do
  if [[ ! -f "$dir/$base" && ! -f "$dir/${folder[$base]}/$base" ]]; then
    echo "layers.txt names a missing file: $base" >&2; bad=1
  fi
done
[[ $bad == 0 ]] || { echo "move_layers: fix layers.txt first" >&2; exit 1; }

# The moves.
moved=0
for base in $(printf '%s\n' "${!folder[@]}" | sort); do
  if [[ -f "$dir/$base" ]]; then
    mkdir -p "$dir/${folder[$base]}"
    git mv "$dir/$base" "$dir/${folder[$base]}/$base"
    moved=$((moved + 1))
  fi
done

# The includes: only the exact old form is rewritten, so a second run finds
# nothing to do.
script=$(mktemp)
trap 'rm -f "$script"' EXIT
for base in "${!folder[@]}"; do
  [[ $base == *.h ]] || continue
  b=${base//./\\.}
  printf 's{(#\\s*include\\s*")varnel/%s"}{${1}varnel/%s/%s"}g;\n' "$b" "${folder[$base]}" "$base" >> "$script"
done
git ls-files -z -- '*.h' '*.cpp' '*.cc' '*.hpp' | xargs -0 grep -lZ '#\s*include\s*"varnel/' |
  xargs -0 -r perl -pi "$script"

# The CMake sources: a bare name (no folder before it) gains its folder.
: > "$script"
for base in "${!folder[@]}"; do
  [[ $base == *.cpp ]] || continue
  b=${base//./\\.}
  printf 's{(?<![\\w/.-])%s(?![\\w.])}{%s/%s}g;\n' "$b" "${folder[$base]}" "$base" >> "$script"
done
perl -pi "$script" "$dir/CMakeLists.txt"

echo "move_layers: moved $moved files"
