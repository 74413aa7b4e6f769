#!/usr/bin/env bash
# Installs what is missing, builds the program into target/varnel and starts
# it from this checkout with the given arguments. With --demo the demo
# projects are written first when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target varnel
for arg in "$@"; do
  if [ "$arg" = --demo ] && [ ! -d demo/fixtures ]; then
    python3 scripts/demo_data.py --fixtures
  fi
done
exec target/varnel "$@"
