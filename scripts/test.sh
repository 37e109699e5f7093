#!/usr/bin/env bash
# Builds Quorvel with warnings as errors and runs every test, installing what the machine lacks
# first (scripts/setup.sh): the Windows builds (64- and 32-bit) with their tests under Wine; the
# native build's tests, the Wine end-to-end tests against each quorvel.exe among them; the
# suite under ASan and UBSan; a bounded run of each fuzz target; and the release packages.
# Every build is a preset of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh test
bash scripts/check_includes.sh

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

for preset in windows64 windows32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# A 32-bit program runs under Wine only with Debian's wine32:i386, on a kernel that runs 32-bit
# x86 programs at all; elsewhere the 32-bit build is made and packed but not run.
windows32_build=""
probe=$(mktemp -d)
if [[ -x /usr/lib/wine/wine ]] &&
  (cd "$probe" && wine "$root/build/windows32/make_sample_game.exe" probe.bin >/dev/null 2>&1); then
  windows32_build="$root/build/windows32"
else
  echo "NOTE: not running the 32-bit quorvel.exe: this machine cannot run 32-bit programs under" \
    "Wine (wine32:i386 missing, or a kernel without 32-bit x86 support)"
fi
rm -rf "$probe"

cmake --preset native -DQUORVEL_WINDOWS_BUILD="$root/build/windows64" \
  -DQUORVEL_WINDOWS32_BUILD="$windows32_build" >/dev/null
cmake --build --preset native
ctest --preset windows64
if [[ -n "$windows32_build" ]]; then ctest --preset windows32; fi

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

bash scripts/fuzz.sh "${QUORVEL_FUZZ_SECONDS:-60}"

bash scripts/package.sh native windows64 windows32

# The native suite, with the Wine end-to-end tests, last: its summary closes the run.
ctest --preset native
