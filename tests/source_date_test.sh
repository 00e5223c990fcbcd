#!/usr/bin/env bash
# Checks the time that the zip's install takes for the sources, for a table
# of sources: the commit's in a clone, else the changelog's newest entry,
# with date(1) as the reference for the changelog's dates.
#   source_date_test.sh SOURCE_DATE_CMAKE
set -euo pipefail
module=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Sources without a clone of their own are no part of one around them.
export GIT_CEILING_DIRECTORIES=$work
cat >"$work/print.cmake" <<EOF
include($module)
message("\$ENV{SOURCE_DATE_EPOCH}")
EOF

# The time that the module gives for the sources in $work/src.
source_date() {
  cmake -DKVA2ZEB_SOURCE_DIR="$work/src" -DKVA2ZEB_GIT="$(command -v git)" \
    -P "$work/print.cmake" 2>&1
}

# A source tree whose changelog's newest entry is dated $1.
sources_dated() {
  rm -rf "$work/src"
  mkdir -p "$work/src/packaging/debian"
  printf 'kva2zeb (1.0.0) unstable; urgency=medium\n\n  * A change.\n\n' \
    >"$work/src/packaging/debian/changelog"
  printf ' -- kva2zeb <dev@kva2zeb.invalid>  %s\n\n' "$1" \
    >>"$work/src/packaging/debian/changelog"
  printf 'kva2zeb (0.9.0) unstable; urgency=medium\n\n' \
    >>"$work/src/packaging/debian/changelog"
  printf ' -- kva2zeb <dev@kva2zeb.invalid>  Mon, 01 Jan 2001 00:00:00 +0000\n' \
    >>"$work/src/packaging/debian/changelog"
}

failures=0
check() {
  local label=$1 got=$2 want=$3
  if [[ $got != "$want" ]]; then
    echo "$label: got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}

# label, the newest entry's date
while IFS='|' read -r label date; do
  sources_dated "$date"
  check "$label" "$(source_date)" "$(date -u -d "$date" +%s)"
done <<'EOF'
release_day|Tue, 22 Dec 2026 09:00:00 +0000
leap_day_east|Thu, 29 Feb 2024 23:59:59 +0130
first_of_march_west|Mon, 01 Mar 2027 00:00:00 -0800
new_year|Sat, 01 Jan 2028 00:00:00 +0000
century_not_leap|Mon, 01 Mar 2100 00:00:00 +0000
EOF

sources_dated "Tue, 22 Dec 2026 09:00:00 +0000"
check given "$(SOURCE_DATE_EPOCH=1234 source_date)" 1234
if command -v git >/dev/null; then
  git -C "$work/src" init -q
  git -C "$work/src" add .
  GIT_COMMITTER_DATE="2030-06-15T12:00:00Z" \
    git -C "$work/src" -c user.name=t -c user.email=t@t.invalid \
    commit -q -m sources
  check commit "$(source_date)" "$(date -u -d 2030-06-15T12:00:00Z +%s)"
fi

sources_dated "22 Dec 2026"
if source_date >/dev/null; then
  echo "no_date: a changelog without a date gave a time"
  failures=$((failures + 1))
fi
((failures == 0))
