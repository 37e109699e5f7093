#!/usr/bin/env bash
# Installs the Debian packages that a task needs, where any is missing: with apt-get when run as
# root, or else prints the one apt-get line to run and stops.
#   bash scripts/setup.sh demo    what scripts/demo.sh needs: cmake, ninja, g++
#   bash scripts/setup.sh test    and what scripts/test.sh needs: GoogleTest, mingw-w64 (64- and
#                                 32-bit), Wine, clang with its sanitizer runtime, acl, lintian
#                                 and man (the package step's checks), the FAT, exFAT and NTFS
#                                 tools and FUSE drivers (the file system tests); and, as
#                                 root, the i386 Wine that runs the 32-bit quorvel.exe
#                                 (scripts/wine32-root.sh)
#   bash scripts/setup.sh package what scripts/package.sh needs: GoogleTest (the native preset
#                                 builds the tests), mingw-w64, lintian and man
set -euo pipefail
cd "$(dirname "$0")/.."

# The 32-bit route is made after the host's packages; only root can make it. Without it the
# test command skips the 32-bit runs with a note (and fails in CI).
make_wine32() {
  [[ $task == test ]] || return 0
  if [[ $(id -u) != 0 ]]; then
    echo "NOTE: the i386 Wine for the 32-bit quorvel.exe can only be made as root" >&2
  else
    # Several minutes and thousands of lines the first time: kept in a log, shown on failure.
    echo "making the i386 Wine for the 32-bit quorvel.exe where it is missing" \
      "(scripts/wine32-root.sh; the first time takes about 6 minutes)"
    mkdir -p build
    if ! bash scripts/wine32-root.sh make >build/wine32-root.log 2>&1; then
      tail -n 30 build/wine32-root.log >&2
      echo "NOTE: could not make the i386 Wine for the 32-bit quorvel.exe" >&2
    fi
  fi
  return 0
}

task=${1:-test}
packages=(cmake ninja-build g++)
if [[ $task == test || $task == package ]]; then
  packages+=(libgtest-dev googletest g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix lintian
             man-db)
fi
if [[ $task == test ]]; then
  # The FAT, exFAT and NTFS disks the file system tests make and mount (FUSE drivers).
  packages+=(wine wine64 clang libclang-rt-14-dev acl dosfstools exfatprogs ntfs-3g fusefat
             exfat-fuse)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  make_wine32
  exit 0
fi
if [[ $(id -u) != 0 ]]; then
  echo "Quorvel needs these packages first; as root, run:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
make_wine32
