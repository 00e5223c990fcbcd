#!/usr/bin/env bash
# Measures a whole conversion run of 120 applications, each with its icon,
# with drive C: a FAT image of each type and of sizes from a 1.44 MB floppy
# to 8 GiB (sparse), the 16 MiB and 8 GiB ones also as dynamic VHDs made
# by qemu-img and the 16 MiB one as qcow2, VDI and VMDK images, beside the
# same run with drive C: a host directory:
# the bytes that the run's read system calls return from the image, its
# peak memory, and its time beside the host-directory run's. Then the same
# run on a FAT16 image whose icon directory holds 20,000 icons named in the
# other case beside the run on the image of the 120 alone, a run on the
# FAT16 image beside one `mcopy` of its 120 icons, and, given a baseline
# program (the main before the check for programs that hold the image,
# dc5a387, built as a Release), each image run beside the baseline's. The
# two runs of a row take turns, in pairs on one processor
# (bench/pair_time.c).
# Needs mkfs.fat, mtools, qemu-img, strace, GNU time (/usr/bin/time), a C
# compiler and taskset.
#   bench/image_drive.sh [program] [runs] [baseline program]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-51}
baseline=${3:+$(realpath "$3")}
# In tmpfs where there is one, so that the flushes of the runs do not wait
# on a disk that other work shares.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  work=$(mktemp -d /dev/shm/image_drive.XXXXXX)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1

for tool in mkfs.fat mcopy qemu-img strace taskset; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }

source "$(dirname "$0")/common.sh"
build_pair_time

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
# The 16 MiB one in the other emulators' containers too.
for format in qcow2 vdi vmdk; do
  qemu-img convert -f raw -O "$format" fat16-16M.img "fat16-16M.$format"
  files+=("fat16-16M-$format fat16-16M.$format")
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

# The medians of the run on $1 and the run on $2 and of their ratios.
pair_runs() {
  local -a first=(env KVA2ZEB_DRIVE_C="$work/$1" "${3:-$program}" 'C:\ICONS')
  local -a second=(env KVA2ZEB_DRIVE_C="$work/$2" "${4:-$program}" 'C:\ICONS')
  pair_ms first second
}

echo "pairs: $runs on processor $(bench_cpu)"
printf '%-14s %14s %14s %10s %10s %8s\n' image "read (bytes)" \
  "max RSS (KiB)" "image (ms)" "dir (ms)" ratio
for entry in "${files[@]}"; do
  read -r label file <<<"$entry"
  run "$file" || { echo "the run on $file failed" >&2; exit 1; }
  read -r image_ms directory_ms ratio <<<"$(pair_runs "$file" tree)"
  printf '%-14s %14s %14s %10s %10s %8s\n' "$label" \
    "$(bytes_read_from "$work/$file")" "$(peak_kib "$file")" \
    "$image_ms" "$directory_ms" "$ratio"
done
printf '%-14s %14s %14s\n' directory - "$(peak_kib tree)"

# The 120 icons in the other case, alone and among 20,000.
mkdir -p names lower/ICONS
for ((i = 0; i < 120; i++)); do
  printf -v name 'prog%04d.icn' "$i"
  cp tree/ICONS/"${name^^}" lower/ICONS/"$name"
done
for ((i = 0; i < 19880; i++)); do
  printf -v name 'i%07d.icn' "$i"
  : >"names/$name"
done
for label in few many; do
  truncate -s 64M "$label.img"
  mkfs.fat -F 16 "$label.img" >/dev/null
  mcopy -s -i "$label.img" tree/_DAT lower/ICONS ::/
done
mcopy -i many.img names/* ::/ICONS/
run many.img || { echo "the run on many.img failed" >&2; exit 1; }
read -r many_ms few_ms ratio <<<"$(pair_runs many.img few.img)"
printf '%-14s %10s %10s %8s\n' fat16-64M "20000 (ms)" "120 (ms)" ratio
printf '%-14s %10s %10s %8s\n' "other case" "$many_ms" "$few_ms" "$ratio"

converter=(env KVA2ZEB_DRIVE_C="$work/fat16-16M.img" "$program" 'C:\ICONS')
copy=(mcopy -n -i "$work/fat16-16M.img" '::/ICONS/*.ICN' "$work/out")
read -r run_ms mcopy_ms ratio <<<"$(pair_ms converter copy)"
printf '%-14s %10s %10s %8s\n' fat16-16M "run (ms)" "mcopy (ms)" ratio
printf '%-14s %10s %10s %8s\n' "120 icons" "$run_ms" "$mcopy_ms" "$ratio"

[[ -n $baseline ]] || exit 0
echo "baseline: $baseline"
printf '%-14s %10s %14s %8s\n' image "run (ms)" "baseline (ms)" ratio
for entry in "${files[@]}"; do
  read -r label file <<<"$entry"
  # An older program may not read every kind of image.
  if ! env KVA2ZEB_DRIVE_C="$file" "$baseline" 'C:\ICONS' >/dev/null 2>&1; then
    printf '%-14s %10s %14s\n' "$label" - "does not convert"
    continue
  fi
  read -r run_ms baseline_ms ratio <<<"$(pair_runs "$file" "$file" \
    "$program" "$baseline")"
  printf '%-14s %10s %14s %8s\n' "$label" "$run_ms" "$baseline_ms" "$ratio"
done
