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

# The processor that the timed pairs run on: BENCH_CPU, or the last one
# this shell may use.
bench_cpu() {
  if [[ -n ${BENCH_CPU:-} ]]; then
    echo "$BENCH_CPU"
  else
    taskset -pc $$ | sed 's/.*: //; s/.*[,-]//'
  fi
}

# Builds bench/pair_time.c into $work; needs a C compiler (CC, or cc) and
# taskset (util-linux) to find the processor.
build_pair_time() {
  "${CC:-cc}" -O2 -o "$work/pair_time" \
    "$(dirname "${BASH_SOURCE[0]}")/pair_time.c"
}

# Times command A and command B (each an array's name) in turn, $runs
# pairs on one processor, and prints the median of A's times, of B's (ms)
# and of the pairs' ratios A / B, on one line.
pair_ms() {
  local -n pair_first_=$1 pair_second_=$2
  "$work/pair_time" "$runs" "$(bench_cpu)" "${pair_first_[@]}" -- \
    "${pair_second_[@]}"
}
