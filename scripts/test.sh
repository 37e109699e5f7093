#!/usr/bin/env bash
# Builds Quorvel with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/native -G Ninja -DQUORVEL_WERROR=ON
cmake --build build/native
ctest --test-dir build/native --output-on-failure
