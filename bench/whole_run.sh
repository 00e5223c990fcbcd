#!/usr/bin/env bash
# Times a whole conversion run of 120 applications, each with its icon, on a
# host directory in tmpfs, beside bench/minimal_run.c: a C program that does
# the least such a run must (read the list, open and read the 120 icons,
# write the data file through a temporary file, flush it and rename it), on
# a copy of the same tree, and beside the same program "checked", which adds
# the steps that keep the converter's run safe and nothing else. Each two
# run in pairs on one processor (bench/pair_time.c): the converter beside
# the checked minimum, and the checked minimum beside the minimum.
#   bench/whole_run.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-101}
here=$(cd "$(dirname "$0")" && pwd)
tmpfs=/dev/shm
if ! [[ -d $tmpfs && -w $tmpfs ]]; then
  echo "whole_run.sh: needs a writable tmpfs at $tmpfs" >&2
  exit 1
fi
work=$(mktemp -d "$tmpfs/whole_run.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$here/common.sh"

build_pair_time
"${CC:-cc}" -O2 -o "$work/minimal_run" "$here/minimal_run.c"
mkdir -p "$work/c/_dat" "$work/c/ICONS"
write_app_list "$work/c/_dat/dosapp.lst"
write_icons "$work/c/ICONS" .icn
cp -a "$work/c" "$work/m"
cd "$work/c"
export KVA2ZEB_DRIVE_C="$work/c"

converter=("$program" 'C:\ICONS')
minimal=("$work/minimal_run" "$work/m")
checked=("$work/minimal_run" "$work/m" checked)
echo "pairs: $runs on processor $(bench_cpu)"
printf '%-20s %10s %10s %8s\n' "A / B" "A (ms)" "B (ms)" ratio
read -r a b ratio <<<"$(pair_ms converter checked)"
printf '%-20s %10s %10s %8s\n' "kva2zeb / checked" "$a" "$b" "$ratio"
read -r a b ratio <<<"$(pair_ms checked minimal)"
printf '%-20s %10s %10s %8s\n' "checked / minimal" "$a" "$b" "$ratio"
