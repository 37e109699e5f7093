#!/usr/bin/env bash
# Makes the release packages from the built presets (Release, stripped programs) into
# build/dist, with SHA256SUMS beside them, and lists each with its size:
#   quorvel-1.04-win64.zip, quorvel-1.04-win32.zip      quorvel.exe, the players' README.txt,
#                                    the manual page as MANUAL.txt, and LICENSE
#   quorvel-1.04-linux-x86_64.tar.gz, quorvel_1.04_amd64.deb   the static Linux binary, the
#                                    manual page, the README with those pages, the copyright
#                                    file and changelog; the .tar.gz also the players'
#                                    README.txt at its top
# Each Windows executable must be under 480 KB (400 KB until the journals, the flushes and the
# removal of leftovers took some 20 KB of the 32-bit one, 420 KB until the locks between runs
# took 4 KB more, 424 KB until the alignment of slipped lines, the one journal format and the
# file systems' other roads took some 40 KB more: nothing lost, and words that point at the
# right slip, come before size) and
# need no DLL beyond Windows' own; the .deb must pass lintian without an error or a warning;
# the .tar.gz's README steps must make `man quorvel` work.
#   bash scripts/package.sh PRESET...   (native, windows64, windows32)
# Each preset is configured and built for its package alone, in build/package/PRESET, without
# the tests: only what ships is compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/setup.sh package
dist=build/dist
rm -rf "$dist" && mkdir -p "$dist"
for preset in "$@"; do
  dir=build/package/$preset
  cmake --preset "$preset" -B "$dir" -DQUORVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" --target package >/dev/null
  find "$dir" -maxdepth 1 \( -name '*.zip' -o -name '*.tar.gz' -o -name '*.deb' \) \
    -exec cp {} "$dist/" \;
done

# The Windows executables as packed: stripped, small, only system DLLs.
system_dlls='^(kernel32|user32|advapi32|msvcrt|ws2_32|version|shell32|ole32|bcrypt|api-ms-win-.*)\.dll$'
for zip in "$dist"/*.zip; do
  [[ -e $zip ]] || continue
  unpacked=$(mktemp -d)
  (cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip" quorvel.exe README.txt MANUAL.txt LICENSE)
  # What a Windows player reads: the short README, and the manual as plain text, whole, with the
  # commands of a Command Prompt; every text file with Windows' line ends.
  if ! grep -q 'quorvel -c layout.txt' "$unpacked/README.txt" ||
    ! grep -q 'EXIT STATUS' "$unpacked/MANUAL.txt" ||
    ! grep -q 'copy gp2.exe.orig gp2.exe' "$unpacked/MANUAL.txt" ||
    grep -qE 'mkdir -p|cp gp2|~/' "$unpacked/MANUAL.txt"; then
    echo "error: $(basename "$zip") lacks its README.txt, or a whole MANUAL.txt for Windows" >&2
    exit 1
  fi
  for text in README.txt MANUAL.txt LICENSE; do
    if grep -q $'[^\r]$\|^$' "$unpacked/$text"; then
      echo "error: $text in $(basename "$zip") has lines without Windows' line end" >&2
      exit 1
    fi
  done
  size=$(stat -c %s "$unpacked/quorvel.exe")
  if ((size >= 480 * 1024)); then
    echo "error: quorvel.exe in $(basename "$zip") is $size bytes, not under 480 KB" >&2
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

# The Linux packages as a player gets them: the .deb by Debian's own checker, without an error
# or a warning; the manual page readable by `man`, from the .deb and from `cmake --install`.
for deb in "$dist"/*.deb; do
  [[ -e $deb ]] || continue
  if ! findings=$(lintian --fail-on error,warning "$deb" 2>&1); then
    grep -v '^running with root privileges' <<<"$findings" >&2
    echo "error: lintian finds fault with $(basename "$deb")" >&2
    exit 1
  fi
  unpacked=$(mktemp -d)
  dpkg-deb -x "$deb" "$unpacked"
  cmake --install build/package/native --prefix "$unpacked/installed" >/dev/null
  for page in "$unpacked/usr/share/man/man1/quorvel.1.gz" \
    "$unpacked/installed/share/man/man1/quorvel.1.gz"; do
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $text ]] || ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'quorvel -d'; then
      echo "error: the manual page $page does not read cleanly: $text" >&2
      exit 1
    fi
  done
  # The .tar.gz as a player unpacks it: the players' README.txt at its top, and its steps make
  # `man quorvel` and `quorvel` work from a home of their own.
  home=$(mktemp -d)
  tar xzf "$dist"/*.tar.gz -C "$home"
  box=$(find "$home" -mindepth 1 -maxdepth 1 -type d)
  if ! grep -q 'quorvel -c layout.txt' "$box/README.txt" ||
    ! (cd "$box" && HOME=$home && mkdir -p ~/.local/bin ~/.local/share/man/man1 &&
      cp bin/quorvel ~/.local/bin/ && cp share/man/man1/quorvel.1.gz ~/.local/share/man/man1/ &&
      HOME=$home PATH=$home/.local/bin:/usr/bin:/bin man -w quorvel | grep -q "^$home/" &&
      HOME=$home PATH=$home/.local/bin:/usr/bin:/bin quorvel | grep -q 'quorvel.exe \[-c|-p|-d\]'); then
    echo "error: the .tar.gz lacks its README.txt, or its steps do not make man quorvel work" >&2
    exit 1
  fi
  rm -rf "$home"
  # Debian's own files (the lintian override) go into the .deb alone.
  if tar tzf "$dist"/*.tar.gz | grep -q lintian || [[ -e "$unpacked/installed/share/lintian" ]]; then
    echo "error: the .tar.gz or cmake --install holds Debian's lintian override" >&2
    exit 1
  fi
  [[ -e "$unpacked/installed/share/doc/quorvel/LICENSE" ]] || {
    echo "error: cmake --install puts no LICENSE in share/doc/quorvel" >&2
    exit 1
  }
  echo "$(basename "$deb"): lintian clean; man quorvel reads from the .deb and from cmake --install"
  rm -rf "$unpacked"
done

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "packages in $dist:"
(cd "$dist" && stat -c '  %n  %s bytes' -- *)
echo "made in $((SECONDS - started)) s"
