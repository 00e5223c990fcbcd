#!/usr/bin/env bash
# Sources the bash completions of both programs and checks what they offer
# for a table of command lines, in a directory that holds a directory, a
# directory whose name begins with -, and a file. A line that ends in a
# blank completes an empty word; "=" stands alone as bash breaks words there.
#   completion_test.sh COMPLETION_DIR
set -euo pipefail
completions=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir ICONS ./-ICONS
touch dosbox.conf

source "$completions/kva2zeb.bash"
source "$completions/zebdump.bash"

# name | command line | what is offered, sorted
cases=(
  "kva2zeb_options|kva2zeb --d|--dosbox-conf --dosbox-version --drive --dry-run"
  "kva2zeb_short_options|kva2zeb -|-- --dosbox-conf --dosbox-version --drive --dry-run --help --partition --verbose --version -V -d -h -n -v"
  "kva2zeb_drive_letter|kva2zeb --drive |"
  "kva2zeb_drive_path|kva2zeb -d C = I|ICONS"
  "kva2zeb_drive_joined_empty|kva2zeb --drive = c =|-ICONS ICONS dosbox.conf"
  "kva2zeb_drive_bundled|kva2zeb -dC = d|dosbox.conf"
  "kva2zeb_icon_path_after_drives|kva2zeb -d C = . --partition = D = 2 -dE = . I|ICONS"
  "kva2zeb_no_second_path_after_a_drive|kva2zeb -d C = . ICONS |"
  "kva2zeb_icon_path_is_a_directory|kva2zeb |-ICONS ICONS"
  "kva2zeb_icon_path_after_options|kva2zeb -v --dosbox-conf dosbox.conf I|ICONS"
  "kva2zeb_dosbox_conf_is_a_file|kva2zeb --dosbox-conf d|dosbox.conf"
  "kva2zeb_dosbox_conf_joined|kva2zeb --dosbox-conf = d|dosbox.conf"
  "kva2zeb_dosbox_conf_joined_empty|kva2zeb --dosbox-conf =|-ICONS ICONS dosbox.conf"
  "kva2zeb_dosbox_versions|kva2zeb --dosbox-version = s|staging"
  "kva2zeb_icon_path_after_a_dosbox_version|kva2zeb --dosbox-version x I|ICONS"
  "kva2zeb_no_second_path|kva2zeb ICONS |"
  "kva2zeb_path_after_double_dash|kva2zeb -- -|-ICONS"
  "zebdump_options|zebdump --l|--list"
  "zebdump_check|zebdump --c|--check"
  "zebdump_one_mode|zebdump --json --|-- --dosbox-conf --dosbox-version --drive --dry-run --help --partition --verbose --version"
  "zebdump_drive_path|zebdump --drive = C = d|dosbox.conf"
  "zebdump_file_after_a_drive|zebdump -d C = . d|dosbox.conf"
  "zebdump_check_is_a_mode|zebdump --check --|-- --dosbox-conf --dosbox-version --drive --dry-run --help --partition --verbose --version"
  "zebdump_icons_is_a_directory|zebdump --icons I|ICONS"
  "zebdump_icons_joined|zebdump --icons = |-ICONS ICONS"
  "zebdump_file_after_icons|zebdump --icons ICONS d|dosbox.conf"
  "zebdump_dosbox_versions|zebdump --dosbox-version |0.74 staging x"
  "zebdump_no_second_file|zebdump dosbox.conf |"
)

failed=0
for case in "${cases[@]}"; do
  IFS='|' read -r name line expected <<<"$case"
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_${COMP_WORDS[0]}" || true  # compopt fails outside a completion
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " " -)
  if [[ $got != "$expected" ]]; then
    echo "$name: '$line' offers '$got', not '$expected'"
    failed=1
  fi
done
exit "$failed"
