#!/usr/bin/env bash
# Builds Quorvel with warnings as errors and runs every test: the native build's; when the
# mingw-w64 cross compiler and Wine are here, the Windows build's under Wine (in CI, CI=true,
# missing Windows tools are a failure, never a silent skip); the native suite again under
# ASan and UBSan; and a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/check_includes.sh

windows_build=""
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  windows_build="$root/build/windows"
elif [[ "${CI:-}" == "true" ]]; then
  echo "error: the Windows tests need g++-mingw-w64-x86-64-posix and wine" >&2
  exit 1
else
  echo "NOTE: skipping the Windows build and its Wine tests (the mingw-w64 cross compiler or wine is missing)"
fi

if [[ -n "$windows_build" ]]; then
  # One Wine prefix and one Wine server for the whole run; no Mono or Gecko prompts, no noise.
  export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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
  cmake -S . -B "$windows_build" -G Ninja -DQUORVEL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  cmake --build "$windows_build"
  cmake --build "$windows_build" --target package
fi

cmake -S . -B build/native -G Ninja -DQUORVEL_WERROR=ON -DQUORVEL_WINDOWS_BUILD="$windows_build"
cmake --build build/native
if [[ -n "$windows_build" ]]; then
  ctest --test-dir "$windows_build" --output-on-failure --timeout 600
fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/sanitize -G Ninja -DQUORVEL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
cmake --build build/sanitize
ctest --test-dir build/sanitize --output-on-failure --timeout 600

# A bounded run of every fuzz target (scripts/fuzz.sh SECONDS for a longer one).
if command -v clang++ >/dev/null; then
  bash scripts/fuzz.sh "${QUORVEL_FUZZ_SECONDS:-60}"
elif [[ "${CI:-}" == "true" ]]; then
  echo "error: the fuzz runs need clang and libclang-rt-14-dev" >&2
  exit 1
else
  echo "NOTE: skipping the fuzz runs (clang is missing)"
fi

# The native suite, with the Wine end-to-end tests, last: its summary closes the run.
ctest --test-dir build/native --output-on-failure --timeout 600
