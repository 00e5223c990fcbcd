#!/usr/bin/env bash
# Times a whole conversion run of 120 applications, each with its icon,
# beside one `cat` of the same input files (the list and the 120 icons):
# what reading the input alone costs. Uses hyperfine where it is installed,
# otherwise a loop timed with `date +%s%N`, and says which.
#   bench/whole_run.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"

mkdir -p "$work/_dat" "$work/ICONS"
write_app_list "$work/_dat/dosapp.lst"
write_icons "$work/ICONS" .icn
cd "$work"
export KVA2ZEB_DRIVE_C="$work"

inputs=(_dat/dosapp.lst ICONS/*.icn)
print_mean_times kva2zeb "'$program' 'C:\ICONS'" cat "cat ${inputs[*]}"
