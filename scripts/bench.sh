#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
# Every benchmark runs and prints its figures, even after one that missed a
# goal (and so exits with an error); the run fails at the end if any did.
missed=()
for b in build/release/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || missed+=("$(basename "$b")")
done
if [ ${#missed[@]} -gt 0 ]; then
  echo "== missed a goal: ${missed[*]}"
  exit 1
fi
