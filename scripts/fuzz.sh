#!/usr/bin/env bash
# Builds libFuzzer targets with clang 14 (AddressSanitizer and UndefinedBehaviorSanitizer)
# and fuzzes them, each starting from its committed seed corpus. Not part of `make test`;
# ctest replays the seed corpora in every build instead.
#
#   scripts/fuzz.sh [seconds] [workers] [entries]   default: 300 seconds on 2 workers,
#                                                    every entry
#
# Entries: markdown (the Markdown parser), skills (the skills pack's zip read and checks),
# text_edit (the text-editing state under random commands), header (the task header's
# JSON5 read and its rewrite), links (link resolution over task bodies).
# Each entry runs for the given seconds. Inputs found meanwhile go to build/fuzz/corpus
# (markdown) or build/fuzz/<entry>-corpus; crashes to build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
workers=${2:-2}
entries=${3:-markdown skills text_edit header links}

bash scripts/install.sh
out=build/fuzz
mkdir -p "$out/crashes"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Itests)

# The task store whole, for the entries that reach into it, and what it links.
store_sources="src/text/*.cpp src/markdown/*.cpp src/varnel/store/*.cpp"
store_libs="$(pkg-config --libs icu-uc) -lcrypto -lz -pthread"

run() { # binary max_len corpus seeds
  echo "fuzz: $1 for ${seconds}s on $workers workers"
  mkdir -p "$3"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/$1" "$3" "$4" \
    -max_total_time="$seconds" -fork="$workers" -max_len="$2" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$out/crashes/" -print_final_stats=1 -print_funcs=0
}

for entry in $entries; do
  case "$entry" in
    markdown)
      clang++-14 "${flags[@]}" src/markdown/markdown.cpp src/markdown/blocks.cpp src/markdown/inlines.cpp \
        src/markdown/searches.cpp fuzz/markdown/markdown_fuzz.cpp -o "$out/markdown_fuzz"
      run markdown_fuzz 65536 "$out/corpus" fuzz/markdown/corpus
      ;;
    skills)
      clang++-14 "${flags[@]}" src/varnel/store/skills_pack.cpp fuzz/varnel/skills_pack_fuzz.cpp \
        -lcrypto -lz -o "$out/skills_pack_fuzz"
      run skills_pack_fuzz 131072 "$out/skills-corpus" fuzz/varnel/skills_corpus
      ;;
    text_edit)
      # shellcheck disable=SC2046
      clang++-14 "${flags[@]}" src/text_edit/text_edit.cpp fuzz/text_edit/text_edit_fuzz.cpp \
        $(pkg-config --cflags --libs icu-uc) -o "$out/text_edit_fuzz"
      run text_edit_fuzz 4096 "$out/text_edit-corpus" fuzz/text_edit/corpus
      ;;
    header)
      # shellcheck disable=SC2086
      clang++-14 "${flags[@]}" $store_sources fuzz/varnel/task_header_fuzz.cpp $store_libs \
        -o "$out/task_header_fuzz"
      run task_header_fuzz 512 "$out/header-corpus" fuzz/varnel/corpus
      ;;
    links)
      # shellcheck disable=SC2086
      clang++-14 "${flags[@]}" $store_sources fuzz/varnel/link_fuzz.cpp $store_libs -o "$out/link_fuzz"
      run link_fuzz 1024 "$out/links-corpus" fuzz/varnel/link_corpus
      ;;
    *)
      echo "fuzz: unknown entry $entry" >&2
      exit 2
      ;;
  esac
done
