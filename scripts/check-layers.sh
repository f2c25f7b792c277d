#!/usr/bin/env bash
# Checks that no folder of src/ includes a header of a folder above it. The
# order of the layers is that of the parlo_layer() lines of src/CMakeLists.txt
# (lowest first); a folder may include its own headers and those of the
# folders before it. The programs' folders (cli/, console/) sit on top.
# Prints every include that runs back up and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
mapfile -t layers < <(sed -n 's/^parlo_layer(\([a-z]*\).*/\1/p' CMakeLists.txt)
[ "${#layers[@]}" -gt 0 ] || { echo "check-layers: no parlo_layer() lines in src/CMakeLists.txt" >&2; exit 2; }
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
top=${#layers[@]}
rank[cli]=$top
rank[console]=$top

bad=0
for dir in */; do
  dir=${dir%/}
  [ -n "${rank[$dir]+x}" ] || { echo "src/$dir: a folder without a layer (add it to src/CMakeLists.txt)"; bad=1; continue; }
  while IFS=: read -r file line text; do
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)\/.*/\1/p' <<<"$text")
    [ -n "$target" ] || continue
    [ -n "${rank[$target]+x}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$dir]}" ] || { [ "$dir" != "$target" ] && [ "${rank[$target]}" -eq "$top" ]; }; then
      echo "src/$file:$line: $dir includes $target, a higher layer: $text"
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" || true)
done
[ "$bad" -eq 0 ] && echo "check-layers: every include runs down (${layers[*]})"
exit "$bad"
