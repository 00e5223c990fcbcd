# bash completion for kva2zeb                              -*- shell-script -*-
# Options; after --dosbox-conf a file; then the icon path, as a directory
# (drive C: is the current directory). kva2zeb ignores further paths, so
# none are offered.

_kva2zeb() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "=" breaks words: --dosbox-conf=FILE arrives as --dosbox-conf, =, FILE.
  if [[ $cur == = && $prev == --dosbox-conf ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  if [[ $prev == --dosbox-conf ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi

  local i options_end= paths=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n $options_end ]]; then
      paths=$((paths + 1))
    elif [[ ${COMP_WORDS[i]} == --dosbox-conf ]]; then
      [[ ${COMP_WORDS[i + 1]-} == = ]] && i=$((i + 1))
      i=$((i + 1))
    elif [[ ${COMP_WORDS[i]} == -- ]]; then
      options_end=1
    elif [[ ${COMP_WORDS[i]} != -* ]]; then
      paths=$((paths + 1))
    fi
  done

  if [[ -z $options_end && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version -v --verbose
      -n --dry-run --dosbox-conf --' -- "$cur")
  elif ((paths == 0)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}
complete -F _kva2zeb kva2zeb
