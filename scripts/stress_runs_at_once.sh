#!/usr/bin/env bash
# Two runs of quorvel at once in one folder, each pair of commands N times (default 1000), on the
# synthetic game, and what they left counted: lies (a success line for a file that ends
# otherwise), mixed files (a game or a layout text neither wholly old nor wholly new), live
# journals put back (a "cut off" line: no run is ever cut off here, so every such line is a run
# that acted on a live run's journal), journals left, and failed runs. Not part of the test
# command: it takes minutes.
#
#   bash scripts/stress_runs_at_once.sh [N] [quorvel binary]    (default build/native/quorvel)
set -euo pipefail
rounds=${1:-1000}
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${2:-$root/build/native/quorvel}
make_game=$root/build/native/make_sample_game
[ -x "$tool" ] && [ -x "$make_game" ] || {
  echo "build the native preset first (cmake --build --preset native)" >&2
  exit 2
}
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")  # the runs work in folders of their own
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The game as it is, as the edited layout file patches it, and as its own text patches it (every
# patch sets the second places of a never patched game), and the texts of both.
ref=$work/ref
mkdir "$ref"
(cd "$ref" && "$make_game" gp2.exe >/dev/null && cp gp2.exe old.exe &&
  "$tool" -c old.txt >/dev/null &&
  sed -e 's/x= 95 xd=119/x=  1 xd=  2/' -e 's/v= 29/v=  1/' old.txt >edited.txt &&
  "$tool" -p edited.txt >/dev/null && cp gp2.exe new.exe && "$tool" -c new.txt >/dev/null &&
  "$tool" -p old.txt >/dev/null && cp gp2.exe old_patched.exe)

# Each pair: the first command, then the second, started together.
pairs=(
  "-p edited.txt|-c new.txt"
  "-p edited.txt|-c edited.txt"
  "-p edited.txt|-p layout.txt"
  "-p edited.txt|-d edited.txt"
  "-p edited.txt|-c link.txt"
  "-c link.txt|-p link.txt"
  "-c link.txt|-c link.txt"
  "-c link.txt|-d link.txt"
  "-c link.txt|-c new.txt"
)

same() { cmp -s "$1" "$2"; }
one_of() { # file, then the files it may equal
  local file=$1
  shift
  for other; do same "$file" "$other" && return 0; done
  return 1
}

dir=$work/run
printf '%-32s %7s %5s %6s %9s %7s %7s\n' pair rounds lies mixed "put back" journal failed
total_bad=0
for pair in "${pairs[@]}"; do
  first=${pair%%|*}
  second=${pair##*|}
  lies=0 mixed=0 put_back=0 journals=0 failed=0
  for ((i = 0; i < rounds; i++)); do
    rm -rf "$dir" && mkdir "$dir"
    cp "$ref/old.exe" "$dir/gp2.exe"
    cp "$ref/edited.txt" "$dir/edited.txt"
    cp "$ref/old.txt" "$dir/layout.txt"
    case $first in -c\ link.txt) cp "$ref/edited.txt" "$dir/layout.txt" ;; esac
    ln -s layout.txt "$dir/link.txt"
    # shellcheck disable=SC2086 # each command's words
    (cd "$dir" && {
      "$tool" $first >"$work/first.out" 2>&1 &
      one=$!
      "$tool" $second >"$work/second.out" 2>&1 &
      two=$!
      wait $one || echo >>"$work/first.out" "status $?"
      wait $two || echo >>"$work/second.out" "status $?"
    })
    cat "$work/first.out" "$work/second.out" >"$work/both.out"
    grep -q 'cut off' "$work/both.out" && put_back=$((put_back + 1))
    grep -q '^status' "$work/both.out" && failed=$((failed + 1))
    ls "$dir" | grep -qi 'journal' && journals=$((journals + 1))
    one_of "$dir/gp2.exe" "$ref/old.exe" "$ref/new.exe" "$ref/old_patched.exe" || mixed=$((mixed + 1))
    one_of "$dir/layout.txt" "$ref/old.txt" "$ref/edited.txt" "$ref/new.txt" || mixed=$((mixed + 1))
    for text in new.txt edited.txt; do
      [ -e "$dir/$text" ] && ! one_of "$dir/$text" "$ref/old.txt" "$ref/edited.txt" "$ref/new.txt" &&
        mixed=$((mixed + 1))
    done
    # The edited file's patch said it patched: the game is new, unless the other run patched
    # it back after (-p layout.txt, the old game's text), or exported the old game's text over
    # the edited file before the patch read it (-c edited.txt).
    if [ "$first" = "-p edited.txt" ] && grep -q 'patched succesfully' "$work/first.out" &&
      ! same "$dir/gp2.exe" "$ref/new.exe"; then
      case $second in
        "-p layout.txt") ;;
        "-c edited.txt")
          same "$dir/gp2.exe" "$ref/old_patched.exe" && same "$dir/edited.txt" "$ref/old.txt" ||
            lies=$((lies + 1))
          ;;
        *) lies=$((lies + 1)) ;;
      esac
    fi
    # An export that said it wrote a text wrote one game's text whole.
    if grep -q 'new.txt" created' "$work/both.out" && ! one_of "$dir/new.txt" "$ref/old.txt" "$ref/new.txt"; then
      lies=$((lies + 1))
    fi
  done
  printf '%-32s %7d %5d %6d %9d %7d %7d\n' "$pair" "$rounds" "$lies" "$mixed" "$put_back" \
    "$journals" "$failed"
  total_bad=$((total_bad + lies + mixed + put_back + journals + failed))
done
[ "$total_bad" -eq 0 ]
