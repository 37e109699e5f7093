#!/usr/bin/env bash
# Measures whole-process export and patch on the generated sample gp2.exe against the floor (an
# ordinary program that only opens the two files), against the same program linked as quorvel
# is (floor_linked), and against same_calls (each road's system calls alone, linked the same):
# wall time, interleaved, as medians after a warm-up; peak memory, with /usr/bin/time; and, with
# valgrind, instruction counts, which a busy machine does not disturb.
#   bash scripts/bench.sh [RUNS]     (default 400)
# The runs work in a new folder in QUORVEL_BENCH_DIR (default: the system's temporary folder):
# QUORVEL_BENCH_DIR=/dev/shm measures on tmpfs, where a flush to the disk costs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-400}
bin=$PWD/build/bench

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

work=$(mktemp -d -p "${QUORVEL_BENCH_DIR:-${TMPDIR:-/tmp}}")
echo "working in $work ($(stat -f -c %T "$work"))"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/make_sample_game" gp2.exe >/dev/null
"$bin/quorvel" -c layout.txt >/dev/null
cp layout.txt same.txt  # same_calls export replaces an existing file, as the export does

floor=("$bin/bench/floor" floor.txt)
floor_linked=("$bin/bench/floor_linked" floor_linked.txt)
export=("$bin/quorvel" -c out.txt)
patch=("$bin/quorvel" -p layout.txt)
preview=("$bin/quorvel" -d layout.txt)
same_export=("$bin/bench/same_calls" export same.txt)
same_patch=("$bin/bench/same_calls" patch layout.txt)
names=(floor floor_linked export patch)

# on NAME TOOL...: runs TOOL with the command called NAME above.
on() {
  local -n command=$1
  shift
  "$@" "${command[@]}"
}

echo "wall time, $runs interleaved runs each:"
"$bin/bench/bench_runner" "$runs" 2 -- "${floor[@]}" -- "${floor_linked[@]}" -- \
  "${export[@]}" -- "${patch[@]}" -- "${same_export[@]}" -- "${same_patch[@]}" | tee times.txt
echo "(same_calls makes the export's and the patch's system calls alone, in the same order:"
echo " quorvel's own work is its time over theirs)"
# median of the command whose line starts with $1
median() { awk -v c="$1" 'index($0, c) == 1 { for (i = 1; i <= NF; ++i) if ($i == "us") print $(i - 1) }' times.txt; }
awk -v e="$(median "quorvel -c")" -v se="$(median "same_calls export")" \
  -v p="$(median "quorvel -p")" -v sp="$(median "same_calls patch")" \
  'BEGIN { printf "export %.3f x same_calls export, patch %.3f x same_calls patch\n", e / se, p / sp }'

echo
if [[ -x /usr/bin/time ]]; then
  echo "peak memory (largest resident set of 20 runs, /usr/bin/time):"
  peak() {
    local most=0 kib
    for _ in $(seq 20); do
      /usr/bin/time -f %M -o rss.txt "$@" >/dev/null
      kib=$(tail -n 1 rss.txt)
      ((kib > most)) && most=$kib
    done
    echo "$most"
  }
  declare -A kib
  for name in "${names[@]}"; do kib[$name]=$(on "$name" peak); done
  for name in "${names[@]}"; do
    printf '%-13s %6d KiB %+6d KiB over floor\n' "$name" "${kib[$name]}" \
      "$((kib[$name] - kib[floor]))"
  done
  # A patch's memory must not follow what the layout file holds: line 3 made 200 MB long.
  { sed -n 1,2p layout.txt
    printf 'Y limit for screen data........v= 29'
    head -c 200000000 /dev/zero | tr '\0' ' '
    printf '\r\n'
    sed -n '4,$p' layout.txt; } >long-line.txt
  cp gp2.exe gp2.before
  long_kib=$(peak "$bin/quorvel" -p long-line.txt)
  printf '%-13s %6d KiB %+6d KiB over an ordinary patch; "%s"; gp2.exe %s\n' "long line" \
    "$long_kib" "$((long_kib - kib[patch]))" \
    "$("$bin/quorvel" -p long-line.txt | sed -n 4p | tr -d '\r')" \
    "$(cmp -s gp2.exe gp2.before && echo unchanged || echo CHANGED)"
  rm long-line.txt gp2.before
else
  echo "(/usr/bin/time not found, package time: no peak memory)"
fi

if command -v valgrind >/dev/null; then
  echo
  # The C library's start-up compares each environment variable with its list of settings: some
  # 500 instructions a variable, in every program here alike. The counts are taken in a fixed,
  # small environment, so that they do not move from one shell or machine to the next; the
  # caller's environment adds the same to each (20,000 for a shell of 40 variables).
  echo "instructions (valgrind --tool=callgrind, environment: PATH and LANG only):"
  count() {
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
  }
  declare -A instructions
  for name in "${names[@]}" preview same_export same_patch; do
    instructions[$name]=$(on "$name" count)
  done
  for name in "${names[@]}" preview same_export same_patch; do
    awk -v name="$name" -v n="${instructions[$name]}" -v base="${instructions[floor]}" \
      'BEGIN { printf "%-13s %10d instructions %8.3f x floor\n", name, n, n / base }'
  done
else
  echo "(valgrind not found: no instruction counts)"
fi
