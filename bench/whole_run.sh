#!/usr/bin/env bash
# Times a whole conversion run of 120 applications, each with its icon, on a
# host directory in tmpfs, beside bench/minimal_run.c: a C program that does
# the least such a run must (read the list, open and read the 120 icons,
# write the data file through a temporary file, flush it and rename it), on
# a copy of the same tree. Uses hyperfine where it is installed, otherwise a
# loop timed with `date +%s%N`, and says which; then prints the ratio of the
# means.
#   bench/whole_run.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
tmpfs=/dev/shm
if ! [[ -d $tmpfs && -w $tmpfs ]]; then
  echo "whole_run.sh: needs a writable tmpfs at $tmpfs" >&2
  exit 1
fi
work=$(mktemp -d "$tmpfs/whole_run.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$here/common.sh"

"${CC:-cc}" -O2 -o "$work/minimal_run" "$here/minimal_run.c"
mkdir -p "$work/c/_dat" "$work/c/ICONS"
write_app_list "$work/c/_dat/dosapp.lst"
write_icons "$work/c/ICONS" .icn
cp -a "$work/c" "$work/m"
cd "$work/c"
export KVA2ZEB_DRIVE_C="$work/c"

print_mean_times kva2zeb "'$program' 'C:\ICONS'" \
  minimal "'$work/minimal_run' '$work/m'"
awk '$1 == "kva2zeb" { k = $2 } $1 == "minimal" { m = $2 }
  END { if (m > 0) printf "kva2zeb / minimal: %.2f\n", k / m }' <<<"$mean_times"
