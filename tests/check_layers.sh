#!/usr/bin/env bash
# Checks that includes only go down the layers: a source file may include
# headers of its own layer and of the layers below it, never above. The
# platform, the host's own implementation of the seams, stands beside the
# layers: only itself, a program's main.cc and the tests may include it.
# A test (*_test.cc) may also include the shared test code of testing/.
# Beside src/, the fuzz targets (fuzz/) may use every layer and the fakes
# but never the platform, and the programs' end-to-end tests (tests/) any.
# Usage: check_layers.sh SOURCE_DIR (the project's src/)
set -euo pipefail
cd "$1"
# The layers that each layer's files may include. The formats, which only
# describe bytes, stand beside the disk, FAT and drives, under the run.
below() {
  case $1 in
    dos) echo "dos" ;;
    host) echo "dos host" ;;
    platform) echo "dos host platform" ;;
    formats) echo "dos host formats" ;;
    disk) echo "dos host disk" ;;
    fat) echo "dos host disk fat" ;;
    drives) echo "dos host disk fat drives" ;;
    run) echo "dos host formats disk fat drives run" ;;
    zebdump) echo "dos host formats disk fat drives run zebdump" ;;
    testing) echo "dos host formats disk fat drives run zebdump testing" ;;
    fuzz) echo "dos host formats disk fat drives run zebdump testing" ;;
    tests) echo "dos host platform formats disk fat drives run zebdump testing" ;;
    *) return 1 ;;
  esac
}
status=0
while IFS= read -r file; do
  layer=${file#../}
  layer=${layer%%/*}
  if ! allowed=$(below "$layer"); then
    echo "$file is in an unknown layer: $layer" >&2
    exit 2
  fi
  case $file in
    */main.cc) allowed+=" platform" ;;
    *_test.cc) allowed+=" platform testing" ;;
  esac
  while IFS= read -r included; do
    included_layer=${included%%/*}
    if [[ $included_layer == "$included" ]]; then
      echo "$file includes \"$included\" without its layer"
      status=1
    elif ! below "$included_layer" >/dev/null; then
      echo "$file includes \"$included\" of an unknown layer" >&2
      exit 2
    elif [[ " $allowed " != *" $included_layer "* ]]; then
      echo "$file includes \"$included\", a layer it may not use"
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <({
  find . -name '*.h' -o -name '*.cc' | sed 's|^\./||'
  find ../fuzz ../tests -name '*.h' -o -name '*.cc'
} | sort)
exit "$status"
