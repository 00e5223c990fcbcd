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

mkdir -p "$work/tree/_DAT" "$work/tree/ICONS" "$work/out"
icon=$(head -c 200 /dev/zero | tr '\0' 'i')
for ((i = 0; i < 120; i++)); do
  printf 'App %d,1,0,2,C:\\BIN\\PROG%04d.EXE /X\r\n' "$i" "$i"
  printf '%s' "$icon" >"$work/tree/ICONS/$(printf 'PROG%04d' "$i").ICN"
done >"$work/tree/_DAT/DOSAPP.LST"
image="$work/c.img"
mkfs.fat -F 16 -C "$image" 16384 >/dev/null
mcopy -s -i "$image" "$work/tree/_DAT" "$work/tree/ICONS" ::/
cd "$work"

directory_run() { KVA2ZEB_DRIVE_C="$work/tree" "$program" 'C:\ICONS'; }
image_run() { KVA2ZEB_DRIVE_C="$image" "$program" 'C:\ICONS'; }
icons_copy() { mcopy -n -i "$image" '::/ICONS/*.ICN' "$work/out"; }
export -f directory_run image_run icons_copy
export work image program
# Each run must convert, or its time says nothing.
for command in directory_run image_run icons_copy; do
  "$command" >/dev/null || { echo "$command failed" >&2; exit 1; }
done

if command -v hyperfine >/dev/null; then
  echo "timer: $(hyperfine --version), $runs runs after 5 warm-up runs"
  hyperfine --shell=bash --warmup 5 --runs "$runs" --style none \
    --export-csv "$work/times.csv" \
    --command-name directory directory_run \
    --command-name image image_run \
    --command-name mcopy icons_copy >/dev/null 2>"$work/hyperfine.err" ||
    { cat "$work/hyperfine.err" >&2; exit 1; }
  means=$(awk -F, 'NR > 1 { printf "%s %.3f\n", $1, $2 * 1000 }' \
    "$work/times.csv")
else
  echo "timer: a loop of $runs runs timed with date +%s%N (no hyperfine)"
  # Mean wall time of a command over $runs runs, in milliseconds.
  mean_ms() {
    local start end
    start=$(date +%s%N)
    for ((r = 0; r < runs; r++)); do "$@" >/dev/null; done
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" -v n="$runs" \
      'BEGIN { printf "%.3f", (e - s) / 1e6 / n }'
  }
  means="directory $(mean_ms directory_run)
image $(mean_ms image_run)
mcopy $(mean_ms icons_copy)"
fi
printf '%-10s %12s\n' command "mean (ms)"
while read -r name mean; do
  printf '%-10s %12s\n' "$name" "$mean"
done <<<"$means"
