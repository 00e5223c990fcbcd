#!/usr/bin/env bash
# Checks that includes only go down the layers: a source file may include
# headers of its own layer and of the layers below it, never above.
# Usage: check_layers.sh SOURCE_DIR (the project's src/)
set -euo pipefail
cd "$1"
rank() {
  case $1 in
    dos) echo 0 ;; host) echo 1 ;; fat) echo 2 ;; drives) echo 3 ;;
    run) echo 4 ;; zebdump) echo 5 ;; testing) echo 6 ;;
    *) echo "unknown layer: $1" >&2; exit 2 ;;
  esac
}
status=0
while IFS= read -r file; do
  own=$(rank "${file%%/*}")
  while IFS= read -r included; do
    layer=${included%%/*}
    if [[ $layer == "$included" ]]; then
      echo "$file includes \"$included\" without its layer"
      status=1
      continue
    fi
    # Its own line, so that an unknown layer ends the check with 2.
    included_rank=$(rank "$layer")
    if ((included_rank > own)); then
      echo "$file includes \"$included\", a layer above its own"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | grep -v '_test\.cc$')
exit "$status"
