#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once plain, once under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh

jobs=$(nproc)
# Freed memory stays mapped in the AddressSanitizer run: handing it back to
# the system after every large frame buffer costs the drawing tests a third of
# their time in page faults and TLB flushes, and finds nothing more.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:allocator_release_to_os_interval_ms=-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

build() { # dir sanitize build-type [cmake arguments]
  local dir=$1 sanitize=$2 type=$3
  shift 3
  cmake -S . -B "$dir" -G Ninja -DVARNEL_SANITIZE="$sanitize" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}

# The AddressSanitizer tree is compiled by clang where the machine has it: with
# the sanitizers on it compiles this code in half the time GCC takes. The
# ThreadSanitizer tree stays with GCC, whose runtime knows the system's
# uninstrumented drawing libraries' locking.
sanitizer_compiler=()
if command -v clang++-14 >/dev/null 2>&1; then
  sanitizer_compiler=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi

# Each step's time and the CPU time it took, for a slow run to show where it went.
cpu_now() { # sets cpu to the CPU seconds of every finished child so far (no subshell: it would count its own)
  local t=${TMPDIR:-/tmp}/varnel_times.$$
  times >"$t"
  cpu=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); n += p[1] * 60 + p[2] } printf "%d", n }' "$t")
  rm -f "$t"
}
step_name="" step_wall=0 step_cpu=0 cpu=0
step() { # name: ends the step before and starts this one
  cpu_now
  if [ -n "$step_name" ]; then
    echo "-- $step_name: $((SECONDS - step_wall)) s, $((cpu - step_cpu)) CPU-s"
  fi
  step_name=$1 step_wall=$SECONDS step_cpu=$cpu
}

# A test that fails once fails the run, so an intermittent fault is seen. Only
# the window tests, which race a real X server's keymap and focus, get a
# second try.
run_tests() { # dir
  ctest --test-dir "$1" --output-on-failure -j "$jobs" -LE window
  if [ -n "$(ctest --test-dir "$1" -N -L window | grep 'Test *#' || true)" ]; then
    ctest --test-dir "$1" --output-on-failure -L window --repeat until-pass:2
  fi
}

echo "== plain build"
step "plain build"
build build/release "" RelWithDebInfo
# The benchmarks are built by `make bench`, which runs them.
cmake --build build/release -j "$jobs" --target all_tests varnel
step "plain tests"
run_tests build/release

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
step "AddressSanitizer build"
build build/asan address Debug "${sanitizer_compiler[@]}"
cmake --build build/asan -j "$jobs" --target all_tests
step "AddressSanitizer tests"
run_tests build/asan

echo "== ThreadSanitizer"
step "ThreadSanitizer build"
build build/tsan thread RelWithDebInfo
cmake --build build/tsan -j "$jobs" --target tsan_tests
step "ThreadSanitizer tests"
if [ -n "$(ctest --test-dir build/tsan -N | grep 'Test *#' || true)" ]; then
  ctest --test-dir build/tsan --output-on-failure -j "$jobs"
fi
step ""
