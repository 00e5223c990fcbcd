#!/usr/bin/env bash
# Times whole conversion runs of 120 applications against icon directories of
# 1,000, 20,000 and 100,000 files, named in the list's case and in the other
# case, beside `ls -f` of the same directory, in pairs on one processor
# (bench/pair_time.c), and shows the peak memory (max RSS) of a run where
# GNU time is at /usr/bin/time.
#   bench/icon_lookup.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-21}
gnu_time=/usr/bin/time
# In tmpfs where there is one, so that the flush of each run's data file
# does not wait on a disk that other work shares.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  work=$(mktemp -d /dev/shm/icon_lookup.XXXXXX)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/common.sh"
build_pair_time

# The largest max RSS in KiB of a run of the command, or "-" without GNU time.
max_rss() {
  if [[ -x $gnu_time ]] && $gnu_time -f %M true >/dev/null 2>&1; then
    $gnu_time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    tail -n 1 "$work/rss"
  else
    echo -
  fi
}

mkdir -p "$work/c/_dat"
write_app_list "$work/c/_dat/dosapp.lst"

icon=$(head -c 200 /dev/zero | tr '\0' 'i')
echo "pairs: $runs on processor $(bench_cpu); baseline: ls -f of the directory"
printf '%-8s %-6s %10s %11s %8s %14s\n' files case "run (ms)" "ls -f (ms)" \
  ratio "max RSS (KiB)"
for files in 1000 20000 100000; do
  for spelling in exact other; do
    dir="$work/d-$files-$spelling/ICONS"
    mkdir -p "$dir"
    for ((i = 0; i < files; i++)); do
      printf -v name 'PROG%04d' "$i"
      [[ $spelling == other ]] && name=${name,,}
      printf '%s' "$icon" >"$dir/$name.icn"
    done
    cd "$work/c"
    export KVA2ZEB_DRIVE_D="$work/d-$files-$spelling"
    run=("$program" 'D:\ICONS')
    listing=(ls -f "$dir")
    read -r run_ms listing_ms ratio <<<"$(pair_ms run listing)"
    printf '%-8s %-6s %10s %11s %8s %14s\n' "$files" "$spelling" "$run_ms" \
      "$listing_ms" "$ratio" "$(max_rss "${run[@]}")"
    rm -rf "$work/d-$files-$spelling"
  done
done
