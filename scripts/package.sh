#!/usr/bin/env bash
# Makes the release packages from the built presets (Release, stripped programs) into
# build/dist, with SHA256SUMS beside them, and lists each with its size:
#   quorvel-1.04-win64.zip, quorvel-1.04-win32.zip      quorvel.exe and the README
#   quorvel-1.04-linux-x86_64.tar.gz, quorvel_1.04_amd64.deb   the static Linux binary, the README
# Each Windows executable must be under 400 KB and need no DLL beyond Windows' own.
#   bash scripts/package.sh PRESET...   (the presets already built: native, windows64, windows32)
set -euo pipefail
cd "$(dirname "$0")/.."
dist=build/dist
rm -rf "$dist" && mkdir -p "$dist"
for preset in "$@"; do
  cmake --build --preset "$preset" --target package >/dev/null
  find "build/$preset" -maxdepth 1 \( -name '*.zip' -o -name '*.tar.gz' -o -name '*.deb' \) \
    -exec cp {} "$dist/" \;
done

# The Windows executables as packed: stripped, small, only system DLLs.
system_dlls='^(kernel32|user32|advapi32|msvcrt|ws2_32|version|shell32|ole32|bcrypt|api-ms-win-.*)\.dll$'
for zip in "$dist"/*.zip; do
  [[ -e $zip ]] || continue
  unpacked=$(mktemp -d)
  (cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip" quorvel.exe)
  size=$(stat -c %s "$unpacked/quorvel.exe")
  if ((size >= 400 * 1024)); then
    echo "error: quorvel.exe in $(basename "$zip") is $size bytes, not under 400 KB" >&2
    exit 1
  fi
  dlls=$(x86_64-w64-mingw32-objdump -p "$unpacked/quorvel.exe" | sed -n 's/^\tDLL Name: //p' |
    tr 'A-Z' 'a-z' | sort -u)
  if grep -Ev "$system_dlls" <<<"$dlls" | grep -q .; then
    echo "error: quorvel.exe in $(basename "$zip") needs DLLs beyond Windows' own:" $dlls >&2
    exit 1
  fi
  format=$(x86_64-w64-mingw32-objdump -f "$unpacked/quorvel.exe" | sed -n 's/.*file format //p')
  case "$(basename "$zip"):$format" in
    *win64.zip:pei-x86-64 | *win32.zip:pei-i386) ;;
    *)
      echo "error: $(basename "$zip") holds a quorvel.exe of format $format" >&2
      exit 1
      ;;
  esac
  echo "$(basename "$zip"): quorvel.exe ($format) $size bytes, DLLs:" $dlls
  rm -rf "$unpacked"
done

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "packages in $dist:"
(cd "$dist" && stat -c '  %n  %s bytes' -- *)
