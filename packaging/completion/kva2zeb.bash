# bash completion for kva2zeb                              -*- shell-script -*-
# Options; after --dosbox-conf a file, after --dosbox-version the DOSBoxes,
# after -d LETTER= a directory or an image; then the icon path, as a
# directory
# (drive C: is the current directory). kva2zeb ignores further paths, so
# none are offered.

# Whether the word at index at is a drive's path: "=" breaks words, so
# -d C=PATH and --drive=C=PATH arrive as -d, C, =, PATH and --drive, =, C,
# =, PATH, and -dC=PATH as -dC, =, PATH.
_kva2zeb_drive_path() {
  local at=$1
  ((at > 1)) && [[ ${COMP_WORDS[at - 1]} == = ]] || return 1
  local letter=${COMP_WORDS[at - 2]} option=${COMP_WORDS[at - 3]-}
  [[ $option == = ]] && option=${COMP_WORDS[at - 4]-}
  [[ $letter == -d[A-Za-z] ]] ||
    [[ $letter == [A-Za-z] && ($option == -d || $option == --drive) ]]
}

_kva2zeb() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "=" breaks words: --dosbox-conf=FILE arrives as --dosbox-conf, =, FILE.
  if [[ $cur == = && ($prev == --dosbox-conf || $prev == --dosbox-version) ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  local path_at=$COMP_CWORD
  if [[ $cur == = ]]; then
    path_at=$((COMP_CWORD + 1))
    _kva2zeb_drive_path "$path_at" && cur=
  fi
  if [[ $prev == --dosbox-conf ]] || _kva2zeb_drive_path "$path_at"; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  if [[ $prev == --dosbox-version ]]; then
    mapfile -t COMPREPLY < <(compgen -W '0.74 staging x' -- "$cur")
    return
  fi
  # A drive's letter, or a partition's number.
  [[ $prev == -d || $prev == --drive || $prev == --partition ]] && return

  local i options_end= paths=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n $options_end ]]; then
      paths=$((paths + 1))
    elif [[ ${COMP_WORDS[i]} == --dosbox-conf ||
      ${COMP_WORDS[i]} == --dosbox-version ]]; then
      [[ ${COMP_WORDS[i + 1]-} == = ]] && i=$((i + 1))
      i=$((i + 1))
    elif [[ ${COMP_WORDS[i]} == -d || ${COMP_WORDS[i]} == --drive ||
      ${COMP_WORDS[i]} == --partition ]]; then
      # LETTER, =, VALUE, after an "=" of its own where it is joined.
      [[ ${COMP_WORDS[i + 1]-} == = ]] && i=$((i + 1))
      i=$((i + 3))
    elif [[ ${COMP_WORDS[i]} == -d[A-Za-z] ]]; then
      i=$((i + 2))
    elif [[ ${COMP_WORDS[i]} == -- ]]; then
      options_end=1
    elif [[ ${COMP_WORDS[i]} != -* ]]; then
      paths=$((paths + 1))
    fi
  done

  if [[ -z $options_end && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version -v --verbose
      -n --dry-run -d --drive --partition --dosbox-conf --dosbox-version --' \
      -- "$cur")
  elif ((paths == 0)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}
complete -F _kva2zeb kva2zeb
