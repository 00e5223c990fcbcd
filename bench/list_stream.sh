#!/usr/bin/env bash
# Times whole dry runs (-n) over lists of 256 MiB beside `wc -l` over the
# same file, in pairs on one processor (bench/pair_time.c), and shows the
# peak memory (max RSS) of each: a hole of NUL bytes and a file of 'A's,
# neither with a line end, and files of list lines with LF and with CR LF,
# of which the reader counts the lines past the 120th.
#   bench/list_stream.sh [program] [runs]
set -euo pipefail
program=$(realpath "${1:-build/kva2zeb}")
runs=${2:-21}
gnu_time=/usr/bin/time
if ! [[ -x $gnu_time ]] || ! $gnu_time -f %M true >/dev/null 2>&1; then
  echo "list_stream.sh: needs GNU time at $gnu_time for the peak memory" \
    "(Debian package time)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/common.sh"
build_pair_time
mkdir -p "$work/c/_dat" "$work/c/ICONS"
list=$work/c/_dat/dosapp.lst
converter=("$program" -n 'C:\ICONS')
counter=(wc -l "$list")

# The max RSS in KiB of one run of the command.
max_rss() {
  "$gnu_time" -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/rss"
}

echo "pairs: $runs on processor $(bench_cpu); baseline: wc -l ($(wc --version |
  head -n 1))"
printf '%-18s %12s %12s %8s %14s %14s\n' list "kva2zeb (ms)" "wc -l (ms)" \
  ratio "kva2zeb (KiB)" "wc -l (KiB)"
for kind in nul a lf crlf; do
  rm -f "$list"
  case $kind in
    nul) name="NUL, sparse"; truncate -s 256M "$list" ;;
    a) name="'A', no line end"; head -c 256M /dev/zero | tr '\0' A >"$list" ;;
    # yes ends on the broken pipe.
    lf)
      name="LF lines"
      { yes 'Editor,1,0,2,C:\TOOLS\EDITOR.EXE /N' || true; } |
        head -c 256M >"$list"
      ;;
    crlf)
      name="CR LF lines"
      { yes $'Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r' || true; } |
        head -c 256M >"$list"
      ;;
  esac
  cd "$work/c"
  read -r ms_a ms_b ratio <<<"$(pair_ms converter counter)"
  printf '%-18s %12s %12s %8s %14s %14s\n' "$name" "$ms_a" "$ms_b" "$ratio" \
    "$(max_rss "${converter[@]}")" "$(max_rss "${counter[@]}")"
done
