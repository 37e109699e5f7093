#!/usr/bin/env bash
# Checks that every include in src/ points to its own folder or one below it. The floors, from
# the bottom: base, platform, patchmap, layout, ops, cli.
set -euo pipefail
cd "$(dirname "$0")/../src"
floors=(base platform patchmap layout ops cli)
floor_of() {
  local i
  for i in "${!floors[@]}"; do [[ ${floors[$i]} == "$1" ]] && echo "$i" && return; done
  echo -1
}
bad=0
while IFS=: read -r file _ include; do
  from=$(floor_of "${file%%/*}")
  to_folder=$(sed -n 's/^#include "\([a-z]*\)\/.*/\1/p' <<<"$include")
  [[ -z $to_folder ]] && continue
  to=$(floor_of "$to_folder")
  if ((from < 0 || to < 0 || to > from)); then
    echo "src/$file includes $to_folder, a floor above its own: $include" >&2
    bad=1
  fi
done < <(grep -rn '^#include "' --include='*.h' --include='*.cc' .  | sed 's|^\./||')
if ((bad)); then exit 1; fi
echo "includes: every one points down"
