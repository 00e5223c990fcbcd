# Sourced by the benchmarks: the tree of 120 applications that they time a
# run over, and the timers.

# Writes the list of 120 applications, PROG0000.EXE to PROG0119.EXE, to the
# file named.
write_app_list() {
  local i
  for ((i = 0; i < 120; i++)); do
    printf 'App %d,1,0,2,C:\\BIN\\PROG%04d.EXE /X\r\n' "$i" "$i"
  done >"$1"
}

# Writes a 200-byte icon for each of the 120 programs into the directory
# named, each as PROGnnnn and the extension given (with its dot).
write_icons() {
  local i icon
  icon=$(head -c 200 /dev/zero | tr '\0' 'i')
  for ((i = 0; i < 120; i++)); do
    printf '%s' "$icon" >"$1/$(printf 'PROG%04d' "$i")$2"
  done
}

# Mean wall time of a command over $runs runs, in milliseconds.
mean_ms() {
  local r start end
  start=$(date +%s%N)
  for ((r = 0; r < runs; r++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" -v n="$runs" \
    'BEGIN { printf "%.3f", (e - s) / 1e6 / n }'
}

# Median wall times, in ms, of command lines without shell syntax over
# $runs runs each, printed in their order on one line. They take turns, one
# run each, in hyperfine calls that rotate which goes first, so that a change
# in the machine's load falls on all alike. Needs hyperfine; $work holds its
# files.
median_turns_ms() {
  local commands=("$@") count=$# round i order
  : >"$work/times.txt"
  for ((round = 0; round < runs; round++)); do
    order=()
    for ((i = 0; i < count; i++)); do
      order+=("${commands[(round + i) % count]}")
    done
    hyperfine --shell=none --warmup 1 --runs 1 --style none \
      --export-json "$work/times.json" "${order[@]}" \
      >/dev/null 2>"$work/hyperfine.err" ||
      { cat "$work/hyperfine.err" >&2; return 1; }
    # The "times" of the commands, one run each, back in their given order.
    awk -v first=$((round % count)) -v count="$count" '
      /"times"/ { getline; gsub(/[ ,]/, ""); t[(first + n++) % count] = $0 }
      END { for (i = 0; i < count; i++) printf "%s%s", t[i], i + 1 < count ? " " : "\n" }' \
      "$work/times.json" >>"$work/times.txt"
  done
  for ((i = 1; i <= count; i++)); do
    cut -d' ' -f"$i" "$work/times.txt" | sort -g |
      awk '{ t[NR] = $1 }
        END { printf "%s ", (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2 * 1000 }'
  done
}
