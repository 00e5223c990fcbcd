# bash completion for zebdump                              -*- shell-script -*-
# Options, of which one of --json, --list and --icons; after --dosbox-conf a
# file, after --icons a directory; then the one data file.

_zebdump() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "=" breaks words: --icons=DIR arrives as --icons, =, DIR.
  if [[ $cur == = && ($prev == --dosbox-conf || $prev == --icons) ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  case $prev in
    --dosbox-conf)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --icons)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
  esac

  local i options_end= files=0 modes='--json --list --icons'
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n $options_end ]]; then
      files=$((files + 1))
      continue
    fi
    case ${COMP_WORDS[i]} in
      --dosbox-conf | --icons)
        [[ ${COMP_WORDS[i]} == --icons ]] && modes=
        [[ ${COMP_WORDS[i + 1]-} == = ]] && i=$((i + 1))
        i=$((i + 1))
        ;;
      --json | --list) modes= ;;
      --) options_end=1 ;;
      -?*) ;;
      *) files=$((files + 1)) ;;
    esac
  done

  if [[ -z $options_end && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-h --help -V --version -v --verbose
      -n --dry-run --dosbox-conf $modes --" -- "$cur")
  elif ((files == 0)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _zebdump zebdump
