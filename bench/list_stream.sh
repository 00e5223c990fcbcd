#!/usr/bin/env bash
# Times whole conversion runs over lists of 1 GiB, beside `wc -l` over the
# same file, and shows the peak memory (max RSS) of each: a hole of NUL bytes
# and a file of 'A's, neither with a line end, and a file of list lines with
# CR LF, of which the reader drops the CR bytes and counts the lines past the
# 128th.
#   bench/list_stream.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-5}
gnu_time=/usr/bin/time
if ! [[ -x $gnu_time ]] || ! $gnu_time -f %M true >/dev/null 2>&1; then
  echo "list_stream.sh: needs GNU time at $gnu_time for the peak memory" \
    "(Debian package time)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c/_dat"
list=$work/c/_dat/dosapp.lst

# Mean wall time in seconds and largest max RSS in KiB of $runs runs, after
# one run that fills the page cache.
measure() {
  "$@" >/dev/null 2>&1 || true
  local r total=0 rss=0 line
  for ((r = 0; r < runs; r++)); do
    line=$($gnu_time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)
    total=$(awk -v t="$total" -v e="${line% *}" 'BEGIN { print t + e }')
    ((${line#* } > rss)) && rss=${line#* }
  done
  awk -v t="$total" -v n="$runs" -v m="$rss" \
    'BEGIN { printf "%10.2f %14d", t / n, m }'
}

printf '%-22s %-8s %10s %14s\n' list program "time (s)" "max RSS (KiB)"
for kind in nul a lines; do
  rm -f "$list"
  case $kind in
    nul) name="NUL, sparse"; truncate -s 1G "$list" ;;
    a) name="'A', no line end"; head -c 1G /dev/zero | tr '\0' A >"$list" ;;
    # yes ends on the broken pipe.
    lines)
      name="CR LF lines"
      { yes $'Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r' || true; } |
        head -c 1G >"$list"
      ;;
  esac
  cd "$work/c"
  printf '%-22s %-8s %s\n' "$name" kva2zeb "$(measure "$program" 'C:\ICONS')"
  printf '%-22s %-8s %s\n' "$name" "wc -l" "$(measure wc -l "$list")"
done
