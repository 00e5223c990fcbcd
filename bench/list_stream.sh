#!/usr/bin/env bash
# Times whole conversion runs over lists of 1 GiB, beside `wc -l` over the
# same file, and shows the peak memory (max RSS) of each: a hole of NUL bytes
# and a file of 'A's, neither with a line end, and files of list lines with
# LF and with CR LF, of which the reader counts the lines past the 128th.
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

# Times a run of the converter and one of `wc -l` over $list in turns,
# $runs of each after one of each that fills the page cache, and prints a
# line for each: the median wall time in seconds and the largest max RSS in
# KiB. Runs in turns, so that a load that comes and goes on the machine
# weighs on both alike.
measure_pair() {
  local name=$1 r which start end used
  local -A times=() rss=()
  # run_one kva2zeb|wc [prefix...]
  run_one() {
    local which=$1
    shift
    case $which in
      kva2zeb) "$@" "$program" 'C:\ICONS' ;;
      wc) "$@" wc -l "$list" ;;
    esac >/dev/null 2>&1 || true
  }
  for which in kva2zeb wc; do run_one $which; done
  for ((r = 0; r < runs; r++)); do
    for which in kva2zeb wc; do
      start=$(date +%s%N)
      run_one $which "$gnu_time" -f %M -o "$work/rss"
      end=$(date +%s%N)
      times[$which]+="$(((end - start) / 1000))"$'\n'
      used=$(tail -n 1 "$work/rss")
      ((used > ${rss[$which]:-0})) && rss[$which]=$used
    done
  done
  for which in kva2zeb wc; do
    printf '%-22s %-8s %10s %14d\n' "$name" \
      "$([[ $which == wc ]] && echo 'wc -l' || echo kva2zeb)" \
      "$(grep . <<<"${times[$which]}" | sort -n | awk '{ t[NR] = $1 }
        END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
              printf "%.3f", m / 1e6 }')" \
      "${rss[$which]}"
  done
}

printf '%-22s %-8s %10s %14s\n' list program "median (s)" "max RSS (KiB)"
for kind in nul a lf crlf; do
  rm -f "$list"
  case $kind in
    nul) name="NUL, sparse"; truncate -s 1G "$list" ;;
    a) name="'A', no line end"; head -c 1G /dev/zero | tr '\0' A >"$list" ;;
    # yes ends on the broken pipe.
    lf)
      name="LF lines"
      { yes 'Editor,1,0,2,C:\TOOLS\EDITOR.EXE /N' || true; } |
        head -c 1G >"$list"
      ;;
    crlf)
      name="CR LF lines"
      { yes $'Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r' || true; } |
        head -c 1G >"$list"
      ;;
  esac
  cd "$work/c"
  measure_pair "$name"
done
