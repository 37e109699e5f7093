#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, makes a seed corpus from an exported
# layout file and hand edits of it, and runs each target for SECONDS (default 60).
#   bash scripts/fuzz.sh            # the bounded run CI makes
#   bash scripts/fuzz.sh 3600       # a long run
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# The journal decoder's bounded count of inputs from a fixed seed, as ctest gives it.
ctest --preset fuzz

seeds=$PWD/$build/seeds
rm -rf "$seeds" && mkdir -p "$seeds"/{patch,layout_reader,command_line,journal}
(
  cd "$seeds/patch"
  ../../make_sample_game gp2.exe >/dev/null
  ../../quorvel -c export.txt >/dev/null
  rm gp2.exe
  tr -d '\r' <export.txt >lf-only.txt
  tr -d '\n' <export.txt >cr-only.txt
  sed '168s/x=[ 0-9]*/x= -5/; 7s/xd=[ 0-9]*/xd=$1F/; 4s/v=.*/v=0x10/' export.txt >edited.txt
  sed '168s/x=[ 0-9]*/x=/' export.txt >no-value.txt
  sed '7s/x=[ 0-9]*/x=256/' export.txt >too-large.txt
  head -n 300 export.txt >short.txt
  sed '100d' export.txt >line-removed.txt
  sed "168s/x=[ 0-9]*/x=l00 /; 169s/x=[ 0-9]*/x=\t300 /; 170s/x=/x =/; 171s/\r\$/ x=400\r/" \
    export.txt >typed.txt
  { printf '\xef\xbb\xbf%4096s' '' | tr ' ' b; printf '\r\n'; tail -n +2 export.txt; } >marked.txt
  { printf '\xff\xfe'; iconv -f ASCII -t UTF-16LE export.txt; } >utf16le.txt
  { cat export.txt; printf 'after line 411\r\n\032tail'; } >junk-after.txt
  # The reader needs no whole file: short pieces keep its inputs small (and fast), and one whole
  # export keeps lines across the edges of its 8 KB reads in the corpus.
  for seed in ./*.txt; do head -c 3000 "$seed" >"../layout_reader/$seed"; done
  cp export.txt ../layout_reader/whole-export.txt
)
printf 'quorvel.exe -c out.txt' >"$seeds/command_line/plain"
printf 'QVJ1\0\0\26\0\0\0\0\0\5\0\0\0' >"$seeds/journal/start"
printf 'QVJ2\1\0\0\26\0\0\0\0\0\0\0\26\0\0\0\0\0\5\0\0\0' >"$seeds/journal/start2"
printf 'QVT1\20\0\0\0\0\0\0\0\14\0\0\0\0\0\0\0' >"$seeds/journal/text"
printf 'q "" -c "my layout.txt' >"$seeds/command_line/quotes"
printf 'q\t-p\tC:\\games\\"a b"\\x.txt extra' >"$seeds/command_line/tabs"

# A smaller quarantine than ASan's 256 MB: freed memory is still held back across dozens of
# inputs (a use after free within one input is caught as before), but fresh pages are seldom
# needed, and a page's first touch is costly on these machines.
export ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

run() {
  local target=$1 max_len=$2
  local corpus=$PWD/$build/corpus/$target
  mkdir -p "$corpus"
  echo "== $target: $seconds s"
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$seeds/$target" 2>"$build/$target.log" || {
    tail -n 40 "$build/$target.log"
    echo "FAILED: $target found a problem; the input is named in $build/$target.log" >&2
    return 1
  }
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$')
  echo "[fuzz] $target: $runs inputs in $seconds s ($((runs / seconds)) a second), 0 failures"
}
run patch 65536
run layout_reader 32768
run command_line 4096
run journal 16384
