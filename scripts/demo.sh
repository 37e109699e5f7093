#!/usr/bin/env bash
# Builds Quorvel, makes a synthetic gp2.exe in a scratch folder and exports its layout there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo

cmake --preset demo >/dev/null
cmake --build --preset demo >/dev/null
rm -rf demo && mkdir demo && cd demo
../build/demo/make_sample_game gp2.exe
../build/demo/quorvel -c layout.txt
echo "--- first lines of demo/layout.txt:"
head -n 10 layout.txt
