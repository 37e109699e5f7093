#!/usr/bin/env bash
# Checks that every text Quorvel prints comes from its catalogue (src/base/catalogue.cc): a string
# literal anywhere else in src/ that holds a word (three letters in a row) must be one of the
# names and marks below, which are no words for a person (file names, a journal's mark, a system
# call's names), or stand in a check made while compiling (static_assert, assert, or a throw in
# a table built then). The patch map's labels (src/patchmap/patch_map.cc) are the layout file's
# own text, not Quorvel's words. A text planted elsewhere fails here, with its place.
set -euo pipefail
cd "$(dirname "$0")/../src"

# The literals that may hold letters: the names of Quorvel's own files and of the system's, and
# the shape of a line of /proc/locks.
allowed='^(\.orig|\.bak|\.journal|\.quorvel-|\.tmp|gp2\.exe|quorvel|QVJ1|QVJ2|QVT1|CON|NUL|wine_get_version|pclmul,sse2|system\.posix_acl_access|/proc/.*|/dev/.*|FLOCK|%\*d: %15s %\*s %\*s %u %x:%x:%llu)$'

bad=0
while IFS= read -r file; do
  [[ $file == ./base/catalogue.cc || $file == ./patchmap/patch_map.cc ]] && continue
  # Line comments out (no literal here holds "//"), block comments too, include lines and checks
  # made while compiling aside; then, character, wide and raw literals out, each literal of the
  # line in turn.
  while IFS=: read -r number line; do
    case $line in
      *static_assert\(* | *assert\(* | *throw\ * | \#include*) continue ;;
    esac
    while IFS= read -r literal; do
      literal=${literal#\"}
      literal=${literal%\"}
      [[ $literal =~ [A-Za-z]{3} ]] || continue
      [[ $literal =~ $allowed ]] && continue
      echo "src/${file#./}:$number: \"$literal\" is no entry of the catalogue" >&2
      bad=1
    done < <(sed -E -e "s/'([^'\\\\]|\\\\.)'//g" -e 's/(u8|[LuUR])"([^"\\]|\\.)*"//g' <<<"$line" |
      grep -oE '"([^"\\]|\\.)*"')
  done < <(sed -e 's|//.*$||' -e 's|/\*.*\*/||g' "$file" | grep -n '"')
done < <(find . -name '*.h' -o -name '*.cc' | sort)
if ((bad)); then
  echo "words: print a text through the catalogue (src/base/catalogue.h), never as it stands" >&2
  exit 1
fi
echo "words: every text the program prints comes from the catalogue"
