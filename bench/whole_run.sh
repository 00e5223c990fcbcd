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

mkdir -p "$work/_dat" "$work/ICONS"
icon=$(head -c 200 /dev/zero | tr '\0' 'i')
for ((i = 0; i < 120; i++)); do
  printf 'App %d,1,0,2,C:\\BIN\\PROG%04d.EXE /X\r\n' "$i" "$i"
  printf '%s' "$icon" >"$work/ICONS/$(printf 'PROG%04d' "$i").icn"
done >"$work/_dat/dosapp.lst"
cd "$work"
export KVA2ZEB_DRIVE_C="$work"
inputs=(_dat/dosapp.lst ICONS/*.icn)

# means holds a "name milliseconds" line for the converter and one for cat.
if command -v hyperfine >/dev/null; then
  echo "timer: $(hyperfine --version), $runs runs after 5 warm-up runs"
  hyperfine --shell=none --warmup 5 --runs "$runs" --style none \
    --export-csv "$work/times.csv" \
    --command-name kva2zeb "'$program' 'C:\\ICONS'" \
    --command-name cat "cat ${inputs[*]}" >/dev/null 2>"$work/hyperfine.err" ||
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
  "$program" 'C:\ICONS' >/dev/null
  cat "${inputs[@]}" >/dev/null
  means="kva2zeb $(mean_ms "$program" 'C:\ICONS')
cat $(mean_ms cat "${inputs[@]}")"
fi
printf '%-10s %12s\n' command "mean (ms)"
while read -r name mean; do
  printf '%-10s %12s\n' "$name" "$mean"
done <<<"$means"
