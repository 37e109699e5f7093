#!/usr/bin/env bash
# Fails when src/ defines a function that the program itself never reaches: code that only the
# tests or the fuzz targets call belongs in tests/support or the fuzz targets' reference reading.
#
# The Linux program is built without inlining, so that every function it calls keeps its name,
# and linked with unused sections dropped: a function defined in the library's objects that the
# program does not hold is unreached there. Functions only Windows calls (the command-line
# splitting, the console window's) are then looked for among the calls and addresses of the
# 32-bit Windows build's objects, also built without inlining, by name: the Windows linker keeps
# every function that has unwind data, so its program cannot tell. Inline functions the library
# never emits are not seen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/unreached
windows=$root/build/unreached-windows32

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_WERROR=OFF \
  "-DCMAKE_CXX_FLAGS=-ffunction-sections -fno-inline" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--gc-sections" >/dev/null
cmake --build "$build" --target quorvel -j "$(nproc)" >/dev/null
cmake -S . -B "$windows" --toolchain cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_WERROR=OFF \
  "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections -fno-inline" >/dev/null
cmake --build "$windows" --target quorvel -j "$(nproc)" >/dev/null

# The functions of quorvel's own namespace among `nm`'s text symbols of the given kinds, one a
# line, without the suffixes of the compiler's clones.
functions() {
  local nm=$1 kinds=$2
  shift 2
  "$nm" -C --defined-only "$@" 2>/dev/null |
    awk -v kinds="$kinds" 'index(kinds, $2) { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
    sed -e 's/ \[clone [^]]*\]//g' | grep -E '^quorvel::' | grep -v 'lambda' | sort -u || true
}

# The names (without their parameters) of quorvel's functions that the Windows build's objects
# call or take the address of: a relocation in code or data (not in unwind or debug data) names
# the function, or the section it stands in.
windows_references() {
  find "$windows/CMakeFiles/quorvel_lib.dir" "$windows/CMakeFiles/quorvel.dir" -name '*.obj' \
    -exec i686-w64-mingw32-objdump -r {} + |
    awk '/^RELOCATION RECORDS FOR / { code = $4 !~ /^\[\.(eh_frame|pdata|xdata|debug)/ }
         code && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print $3 }' |
    sed -E -e 's/^\.text\$(.*)$/\1/' -e t -e 's/^_//' | sed -e 's/\..*$//' | c++filt |
    grep -E '^quorvel::' | sed -e 's/(.*$//' | sort -u || true
}

defined=$(mktemp)
reached=$(mktemp)
windows_called=$(mktemp)
trap 'rm -f "$defined" "$reached" "$windows_called"' EXIT
# The library's objects of the sources that stand now (a build folder kept from before a source
# was removed still holds its object).
objects=()
while IFS= read -r object; do
  source=${object#"$build/CMakeFiles/quorvel_lib.dir/"}
  [[ -f $root/${source%.o} ]] && objects+=("$object")
done < <(find "$build/CMakeFiles/quorvel_lib.dir" -name '*.o')
functions nm Tt "${objects[@]}" >"$defined"
functions nm TtWw "$build/quorvel" >"$reached"
windows_references >"$windows_called"

unreached=$(comm -23 "$defined" "$reached" | while IFS= read -r function; do
  grep -qxF "${function%%(*}" "$windows_called" || echo "$function"
done)
if [[ -n $unreached ]]; then
  echo "Functions of src/ that the program never reaches:"
  echo "$unreached"
  exit 1
fi
echo "unreached: every function of src/ is reached by the program"
