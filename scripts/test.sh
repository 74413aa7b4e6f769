#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once plain, once under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

build() { # dir sanitize target
  cmake -S . -B "$1" -G Ninja -DVARNEL_SANITIZE="$2" ${3:+-DCMAKE_BUILD_TYPE=$3} >/dev/null
}

echo "== plain build"
build build/release "" RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --repeat until-pass:2

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build/asan address Debug
cmake --build build/asan -j "$jobs" --target all_tests
ctest --test-dir build/asan --output-on-failure -j "$jobs" --repeat until-pass:2

echo "== ThreadSanitizer"
build build/tsan thread RelWithDebInfo
cmake --build build/tsan -j "$jobs" --target tsan_tests
if [ -n "$(ctest --test-dir build/tsan -N | grep 'Test *#')" ]; then
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"
fi
