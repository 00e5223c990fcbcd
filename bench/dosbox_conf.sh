#!/usr/bin/env bash
# Reads DOSBox configuration files of 1 GiB with --dosbox-conf and shows the
# peak memory (max RSS) and the wall time of each run, beside `wc -l` over
# the same file: a hole of NUL bytes, one [autoexec] line of 'A's without a
# line end, and mount lines that each mount C: again, a directory that is
# there, so that every line but the first is refused before the host is
# looked at, and warned of. The run ends, as it must with these drives,
# at the list it cannot open; what it measures is the reading of the file.
# Needs GNU time (/usr/bin/time).
#   bench/dosbox_conf.sh [program]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
[[ -x /usr/bin/time ]] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((1 << 30))
cd "$work"

truncate -s "$size" nul.conf
# head ends yes early, which pipefail would count as a failure.
{ printf '[autoexec]\nmount c '; tr '\0' 'A' </dev/zero | head -c "$size" ||
  true; } >long_line.conf
{ printf '[autoexec]\n'; yes "mount c $work" | head -c "$size" || true; } \
  >mount_lines.conf

printf '%-14s %-8s %9s %14s\n' file command 'time (s)' 'max RSS (KiB)'
for conf in nul long_line mount_lines; do
  # The first reads fill the page cache.
  "$program" --dosbox-conf "$conf.conf" 'C:\ICONS' >/dev/null 2>&1 || true
  wc -l "$conf.conf" >/dev/null
  for which in kva2zeb wc; do
    if [[ $which == kva2zeb ]]; then
      command=("$program" --dosbox-conf "$conf.conf" 'C:\ICONS')
    else
      command=(wc -l "$conf.conf")
    fi
    /usr/bin/time -q -f '%e %M' -o measured "${command[@]}" >/dev/null 2>&1 ||
      true
    read -r seconds rss <measured
    printf '%-14s %-8s %9s %14s\n' "$conf" "$which" "$seconds" "$rss"
  done
done
