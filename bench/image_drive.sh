#!/usr/bin/env bash
# Measures a whole conversion run of 120 applications, each with its icon,
# with drive C: a FAT image of each type and of sizes from a 1.44 MB floppy
# to 8 GiB (sparse), the 16 MiB and 8 GiB ones also as dynamic VHDs made
# by qemu-img, beside the same run with drive C: a host directory:
# the bytes that the run's read system calls return from the image, its
# peak memory, and the ratio of its median time to the host-directory
# run's. Then the same run on a FAT16 image whose icon directory holds
# 20,000 names beside the 120 icons, against the run among the 120 alone,
# and one `mcopy` of the 120 icons out of the FAT16 image.
# Needs mkfs.fat, mtools, qemu-img, strace, GNU time (/usr/bin/time) and
# hyperfine.
#   bench/image_drive.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1

for tool in mkfs.fat mcopy qemu-img strace hyperfine; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }

source "$(dirname "$0")/common.sh"

mkdir -p "$work/tree/_DAT" "$work/tree/ICONS" "$work/out"
write_app_list "$work/tree/_DAT/DOSAPP.LST"
write_icons "$work/tree/ICONS" .ICN
cd "$work"

# label, FAT type, size: each image holds the tree of the directory run.
images=(
  "fat12-1.44M 12 1440K"
  "fat16-16M 16 16M"
  "fat16-2G 16 2G"
  "fat32-256M 32 256M"
  "fat32-8G 32 8G"
)
for image in "${images[@]}"; do
  read -r label type size <<<"$image"
  truncate -s "$size" "$label.img"
  mkfs.fat -F "$type" "$label.img" >/dev/null
  mcopy -s -i "$label.img" tree/_DAT tree/ICONS ::/
done
# label, file: the images, and two of them as dynamic VHDs.
files=()
for image in "${images[@]}"; do
  read -r label _ _ <<<"$image"
  files+=("$label $label.img")
done
for label in fat16-16M fat32-8G; do
  qemu-img convert -f raw -O vpc -o subformat=dynamic "$label.img" \
    "$label.vhd"
  files+=("$label-vhd $label.vhd")
done

run() {  # drive C: as $1
  env KVA2ZEB_DRIVE_C="$1" "$program" 'C:\ICONS' >/dev/null
}
# Each run must convert, or its figures say nothing.
run tree || { echo "the run on the directory failed" >&2; exit 1; }

# Bytes that read and pread64 returned on descriptors of the file $1.
bytes_read_from() {
  local log=$work/strace.log
  strace -f -qq -e trace=openat,read,pread64 -o "$log" \
    env KVA2ZEB_DRIVE_C="$1" "$program" 'C:\ICONS' >/dev/null
  awk -v path="$1" '
    /openat\(/ && index($0, "\"" path "\"") && / = [0-9]+$/ { fds[$NF] = 1 }
    /(read|pread64)\(/ {
      fd = $0; sub(/^[^(]*\(/, "", fd); sub(/,.*/, "", fd)
      if ((fd in fds) && $NF ~ /^[0-9]+$/) total += $NF
    }
    END { print total + 0 }' "$log"
}

peak_kib() {
  /usr/bin/time -f %M -o "$work/time.txt" \
    env KVA2ZEB_DRIVE_C="$1" "$program" 'C:\ICONS' >/dev/null
  cat "$work/time.txt"
}

# Median times, in ms, of the run on $1 and of the run on $2.
median_ms() {
  median_turns_ms "env KVA2ZEB_DRIVE_C='$work/$1' '$program' 'C:\ICONS'" \
    "env KVA2ZEB_DRIVE_C='$work/$2' '$program' 'C:\ICONS'"
}

echo "timer: $(hyperfine --version), medians of $runs runs each, taking turns"
printf '%-14s %14s %14s %10s %10s %8s\n' image "read (bytes)" \
  "max RSS (KiB)" "dir (ms)" "image (ms)" ratio
for entry in "${files[@]}"; do
  read -r label file <<<"$entry"
  run "$file" || { echo "the run on $file failed" >&2; exit 1; }
  read -r directory_ms image_ms <<<"$(median_ms tree "$file")"
  printf '%-14s %14s %14s %10.2f %10.2f %8.2f\n' "$label" \
    "$(bytes_read_from "$work/$file")" "$(peak_kib "$file")" \
    "$directory_ms" "$image_ms" \
    "$(awk -v a="$image_ms" -v b="$directory_ms" 'BEGIN { print a / b }')"
done
printf '%-14s %14s %14s\n' directory - "$(peak_kib tree)"

# The same icons among 20,000 names.
mkdir names
for ((i = 0; i < 19880; i++)); do : >"names/$(printf 'N%07d' "$i").ICN"; done
for label in few many; do
  truncate -s 64M "$label.img"
  mkfs.fat -F 16 "$label.img" >/dev/null
  mcopy -s -i "$label.img" tree/_DAT tree/ICONS ::/
done
mcopy -i many.img names/* ::/ICONS/
run many.img || { echo "the run on many.img failed" >&2; exit 1; }
read -r few_ms many_ms <<<"$(median_ms few.img many.img)"
printf '%-12s %10s %10s %8s\n' names "120 (ms)" "20000 (ms)" ratio
printf '%-12s %10.2f %10.2f %8.2f\n' fat16-64M "$few_ms" "$many_ms" \
  "$(awk -v a="$many_ms" -v b="$few_ms" 'BEGIN { print a / b }')"

read -r mcopy_ms <<<"$(median_turns_ms \
  "mcopy -n -i '$work/fat16-16M.img' '::/ICONS/*.ICN' '$work/out'")"
printf '%-12s %10s\n' copy "mcopy (ms)"
printf '%-12s %10.2f\n' "120 icons" "$mcopy_ms"
