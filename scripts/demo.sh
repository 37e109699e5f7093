#!/usr/bin/env bash
# Builds Quorvel, makes a synthetic gp2.exe in a scratch folder and exports its layout there.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/native -G Ninja >/dev/null
cmake --build build/native --target quorvel make_sample_game >/dev/null
rm -rf demo && mkdir demo && cd demo
../build/native/make_sample_game gp2.exe
../build/native/quorvel -c layout.txt
echo "--- first lines of demo/layout.txt:"
head -n 10 layout.txt
