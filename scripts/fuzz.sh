#!/usr/bin/env bash
# Builds a libFuzzer target with clang 14 (AddressSanitizer and UndefinedBehaviorSanitizer)
# and fuzzes it, starting from its committed seed corpus: the Markdown parser (default)
# or the text-editing state. Not part of `make test`; ctest replays each seed corpus in
# every build instead.
#
#   scripts/fuzz.sh [markdown|text_edit] [seconds] [workers]   default: markdown, 300 s, 2 workers
#
# Inputs found meanwhile go to build/fuzz/<target>/corpus (markdown: build/fuzz/corpus);
# crashes to its crashes folder.
set -euo pipefail
cd "$(dirname "$0")/.."
target=markdown
case "${1:-}" in markdown | text_edit) target=$1; shift ;; esac
seconds=${1:-300}
workers=${2:-2}

bash scripts/install.sh
out=build/fuzz
[ "$target" = markdown ] || out=build/fuzz/$target
mkdir -p "$out/corpus" "$out/crashes"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Itests)
case "$target" in
  markdown)
    clang++-14 "${flags[@]}" src/markdown/markdown.cpp src/markdown/blocks.cpp src/markdown/inlines.cpp \
      fuzz/markdown/markdown_fuzz.cpp -o "$out/markdown_fuzz"
    max_len=65536 ;;
  text_edit)
    # shellcheck disable=SC2046
    clang++-14 "${flags[@]}" src/text_edit/text_edit.cpp fuzz/text_edit/text_edit_fuzz.cpp \
      $(pkg-config --cflags --libs icu-uc) -o "$out/text_edit_fuzz"
    max_len=4096 ;;
esac

echo "fuzz: $target ${seconds}s on $workers workers"
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/${target}_fuzz" "$out/corpus" "fuzz/$target/corpus" \
  -max_total_time="$seconds" -fork="$workers" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 -print_funcs=0
