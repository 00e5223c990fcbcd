#!/usr/bin/env bash
# Times a whole conversion run of 120 applications, each with its icon, with
# drive C: a host directory and then a FAT16 image holding the same files,
# beside one `mcopy` of the 120 icons out of that image. Needs mkfs.fat and
# mtools; uses hyperfine where it is installed, otherwise a loop timed with
# `date +%s%N`, and says which.
#   bench/image_drive.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1

source "$(dirname "$0")/common.sh"

mkdir -p "$work/tree/_DAT" "$work/tree/ICONS" "$work/out"
write_app_list "$work/tree/_DAT/DOSAPP.LST"
write_icons "$work/tree/ICONS" .ICN
image="$work/c.img"
mkfs.fat -F 16 -C "$image" 16384 >/dev/null
mcopy -s -i "$image" "$work/tree/_DAT" "$work/tree/ICONS" ::/
cd "$work"

directory_run="env KVA2ZEB_DRIVE_C='$work/tree' '$program' 'C:\ICONS'"
image_run="env KVA2ZEB_DRIVE_C='$image' '$program' 'C:\ICONS'"
icons_copy="mcopy -n -i '$image' '::/ICONS/*.ICN' '$work/out'"
# Each run must convert, or its time says nothing.
for command in "$directory_run" "$image_run" "$icons_copy"; do
  eval "$command" >/dev/null || { echo "$command failed" >&2; exit 1; }
done

print_mean_times directory "$directory_run" image "$image_run" \
  mcopy "$icons_copy"
