#!/usr/bin/env bash
# Builds Quorvel with warnings as errors and runs every test, installing what the machine lacks
# first (scripts/setup.sh): the checks that includes point down and that the program reaches
# every function of src/; the Windows builds (64- and 32-bit) with their tests under Wine (the
# 32-bit ones under the i386 Wine of scripts/wine32-root.sh); the native build's tests, the Wine
# end-to-end tests against each quorvel.exe among them; the
# suite under ASan and UBSan; a bounded run of each fuzz target; and the release packages.
# Every build is a preset of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh test
bash scripts/check_includes.sh
bash scripts/check_words.sh
bash scripts/check_unreached.sh

# One Wine prefix and one Wine server for the whole run; no Mono or Gecko prompts, no noise.
export WINEPREFIX="$root/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8  # Wine maps Windows names to Unix ones through the locale
mkdir -p "$root/build"
if [[ ! -d "$WINEPREFIX" ]] && ! wineboot -i >/dev/null 2>&1; then
  echo "error: wineboot could not make the Wine prefix $WINEPREFIX" >&2
  exit 1
fi
# The server wineboot started goes first, then one stays for the whole run. These steps only
# make the run faster and steadier; if one of them fails, the Wine tests still say so.
wineserver -w || echo "NOTE: wineserver -w failed"
wineserver -p || echo "NOTE: wineserver -p failed"
# Wine's background services start with the first program; start them here, since a service
# started inside a test would hold that test's output pipe open and ctest would wait forever.
wineboot >/dev/null 2>&1 </dev/null || echo "NOTE: wineboot could not start Wine's services"
trap 'wineserver -k || true' EXIT

cmake --preset windows64 >/dev/null
cmake --preset windows32 -DQUORVEL_WINE="$root/scripts/wine32" >/dev/null
for preset in windows64 windows32; do cmake --build --preset "$preset"; done

# The 32-bit programs run under Debian's i386 Wine in the i386 root that setup.sh made
# (scripts/wine32-root.sh), through scripts/wine32: the one way on every machine. The clone and
# the tests' temporary folder are bound into the root at their own paths, for Wine's Z: drive.
windows32_build=""
wine32="$root/scripts/wine32"
scratch=${TMPDIR:-/tmp}
leave_wine32() {
  "$wine32" wineserver -k 2>/dev/null || true
  bash scripts/wine32-root.sh leave "$scratch" || true
  bash scripts/wine32-root.sh leave "$root" || true
}
probe=$(mktemp -d)
if [[ $(id -u) == 0 ]] && bash scripts/wine32-root.sh enter "$root" &&
  bash scripts/wine32-root.sh enter "$scratch"; then
  trap 'wineserver -k || true; leave_wine32' EXIT
  "$wine32" wineserver -p || echo "NOTE: the 32-bit wineserver -p failed"
  "$wine32" wineboot >/dev/null 2>&1 </dev/null || echo "NOTE: 32-bit wineboot failed"
  if (cd "$probe" && "$wine32" "$root/build/windows32/make_sample_game.exe" probe.bin >/dev/null 2>&1)
  then
    windows32_build="$root/build/windows32"
  fi
fi
rm -rf "$probe"
if [[ -z $windows32_build ]]; then
  echo "NOTE: not running the 32-bit quorvel.exe: the i386 Wine of scripts/wine32-root.sh is" \
    "missing or cannot start it (it is made as root by scripts/setup.sh test)"
  if [[ ${CI:-} == true ]]; then
    echo "error: CI runs the 32-bit quorvel.exe" >&2
    exit 1
  fi
fi

cmake --preset native -DQUORVEL_WINDOWS_BUILD="$root/build/windows64" \
  -DQUORVEL_WINDOWS32_BUILD="$windows32_build" -DQUORVEL_WINE32="$wine32" >/dev/null
cmake --build --preset native
ctest --preset windows64
if [[ -n "$windows32_build" ]]; then
  ctest --preset windows32
  # The 32-bit end-to-end cases, two at a time: most of their time is emulation.
  ctest --preset native -R '^wine32\.' -j 2
fi

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

bash scripts/fuzz.sh "${QUORVEL_FUZZ_SECONDS:-60}"

bash scripts/package.sh native windows64 windows32

# The native suite, with the 64-bit Wine end-to-end tests, last: its summary closes the run.
ctest --preset native -E '^wine32\.'
