#!/usr/bin/env bash
# Installs the Debian packages that a task needs, where any is missing: with apt-get when run as
# root, or else prints the one apt-get line to run and stops.
#   bash scripts/setup.sh demo    what scripts/demo.sh needs: cmake, ninja, g++
#   bash scripts/setup.sh test    and what scripts/test.sh needs: GoogleTest, mingw-w64 (64- and
#                                 32-bit), Wine, clang with its sanitizer runtime, acl
set -euo pipefail
task=${1:-test}
packages=(cmake ninja-build g++)
if [[ $task == test ]]; then
  packages+=(libgtest-dev googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine
             wine64 clang libclang-rt-14-dev acl)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0
if [[ $(id -u) != 0 ]]; then
  echo "Quorvel needs these packages first; as root, run:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
