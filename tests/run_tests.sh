#!/usr/bin/env bash
# Runs every test of a build directory in parallel and prints what a person
# reads: the output of each test that fails, ctest's summary, and why each
# skipped test was skipped. On a terminal ctest keeps its progress on one
# line; elsewhere the lines of the tests that pass are left out. The exit
# status is ctest's.
#   run_tests.sh BUILD_DIR [CTEST_OPTION...]
set -uo pipefail
build=$1
shift
report=$(mktemp)
trap 'rm -f "$report"' EXIT
jobs=$(nproc 2>/dev/null || echo 4)
ctest=(ctest --test-dir "$build" --parallel "$jobs" --progress
       --output-on-failure --output-junit "$report" "$@")
if [[ -t 1 ]]; then
  "${ctest[@]}"
  status=$?
else
  "${ctest[@]}" | grep -v -e '^Internal ctest changing into directory' \
                          -e '^ *Start  *[0-9]*: ' -e ' Passed  *[0-9.]* sec$'
  status=${PIPESTATUS[0]}
fi

# A skipped GoogleTest test says why between its "Skipped" line and its
# "[  SKIPPED ]" line; any other test in its last line of output.
awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function flush() {
    if (reason == "") reason = last
    if (reason == "") reason = "(it gave no reason)"
    if (!shown++) print "\nWhy the tests that did not run were skipped:"
    print "  " name ": " unescape(reason)
  }
  /<testcase / && /status="notrun"/ {
    name = $0
    sub(/.*<testcase name="/, "", name)
    sub(/".*/, "", name)
    name = unescape(name)
    skipped = 1; out = 0; gtest = 0; reason = ""; last = ""
  }
  skipped && /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  skipped && out {
    end = sub(/<\/system-out>.*/, "")
    if (gtest && /^\[  SKIPPED \]/) gtest = 0
    else if (gtest) reason = reason (reason == "" ? "" : " ") $0
    else if (/: Skipped$/) gtest = 1
    else if (NF && !/^\[/) last = $0
    if (end) { flush(); skipped = 0; out = 0 }
  }
' "$report"
exit "$status"
