#!/usr/bin/env bash
# Builds the Markdown parser's libFuzzer target with clang 14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes it, starting from the committed seed corpus.
# Not part of `make test`; ctest replays the seed corpus in every build instead.
#
#   scripts/fuzz.sh [seconds] [workers]     default: 300 seconds on 2 workers
#
# Inputs found meanwhile go to build/fuzz/corpus; crashes to build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
workers=${2:-2}

bash scripts/install.sh
out=build/fuzz
mkdir -p "$out/corpus" "$out/crashes"
clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc -Itests src/markdown/markdown.cpp src/markdown/blocks.cpp src/markdown/inlines.cpp src/markdown/searches.cpp \
  fuzz/markdown/markdown_fuzz.cpp -o "$out/markdown_fuzz"

echo "fuzz: ${seconds}s on $workers workers"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/markdown_fuzz" "$out/corpus" fuzz/markdown/corpus \
  -max_total_time="$seconds" -fork="$workers" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 -print_funcs=0
