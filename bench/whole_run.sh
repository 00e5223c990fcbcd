#!/usr/bin/env bash
# Times a whole conversion run of 120 applications, each with its icon, on a
# host directory in tmpfs, beside bench/minimal_run.c: a C program that does
# the least such a run must (read the list, open and read the 120 icons,
# write the data file through a temporary file, flush it and rename it), on
# a copy of the same tree, and beside the same program "checked", which adds
# the steps that keep the converter's run safe and nothing else. The three
# take turns; the ratios are of their median times. Needs hyperfine.
#   bench/whole_run.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
tmpfs=/dev/shm
command -v hyperfine >/dev/null || { echo "needs hyperfine" >&2; exit 1; }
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

echo "timer: $(hyperfine --version), medians of $runs runs each, taking turns"
read -r kva2zeb_ms minimal_ms checked_ms <<<"$(median_turns_ms \
  "'$program' 'C:\ICONS'" "'$work/minimal_run' '$work/m'" \
  "'$work/minimal_run' '$work/m' checked")"
printf '%-10s %12s\n' command "median (ms)"
printf '%-10s %12.3f\n' kva2zeb "$kva2zeb_ms" minimal "$minimal_ms" \
  checked "$checked_ms"
awk -v k="$kva2zeb_ms" -v m="$minimal_ms" -v c="$checked_ms" 'BEGIN {
  printf "kva2zeb / minimal: %.2f\nchecked / minimal: %.2f\n", k / m, c / m
}'
