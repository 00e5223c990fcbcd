# bash completion for zebdump                              -*- shell-script -*-
# Options, of which one of --json, --list, --icons and --check; after
# --dosbox-conf a file, after --icons a directory, after -d LETTER= a
# directory or an image; then the one data file.

# Whether the word at index at is a drive's path: "=" breaks words, so
# -d C=PATH and --drive=C=PATH arrive as -d, C, =, PATH and --drive, =, C,
# =, PATH, and -dC=PATH as -dC, =, PATH.
_zebdump_drive_path() {
  local at=$1
  ((at > 1)) && [[ ${COMP_WORDS[at - 1]} == = ]] || return 1
  local letter=${COMP_WORDS[at - 2]} option=${COMP_WORDS[at - 3]-}
  [[ $option == = ]] && option=${COMP_WORDS[at - 4]-}
  [[ $letter == -d[A-Za-z] ]] ||
    [[ $letter == [A-Za-z] && ($option == -d || $option == --drive) ]]
}

_zebdump() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "=" breaks words: --icons=DIR arrives as --icons, =, DIR.
  if [[ $cur == = && ($prev == --dosbox-conf || $prev == --dosbox-version ||
    $prev == --icons) ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  local path_at=$COMP_CWORD
  if [[ $cur == = ]]; then
    path_at=$((COMP_CWORD + 1))
    _zebdump_drive_path "$path_at" && cur=
  fi
  if _zebdump_drive_path "$path_at"; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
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
    --dosbox-version)
      mapfile -t COMPREPLY < <(compgen -W '0.74 staging x' -- "$cur")
      return
      ;;
    -d | --drive | --partition) return ;;  # a letter, or a number
  esac

  local i options_end= files=0 modes='--json --list --icons --check'
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -n $options_end ]]; then
      files=$((files + 1))
      continue
    fi
    case ${COMP_WORDS[i]} in
      --dosbox-conf | --dosbox-version | --icons)
        [[ ${COMP_WORDS[i]} == --icons ]] && modes=
        [[ ${COMP_WORDS[i + 1]-} == = ]] && i=$((i + 1))
        i=$((i + 1))
        ;;
      -d | --drive | --partition)
        # LETTER, =, VALUE, after an "=" of its own where it is joined.
        [[ ${COMP_WORDS[i + 1]-} == = ]] && i=$((i + 1))
        i=$((i + 3))
        ;;
      -d[A-Za-z]) i=$((i + 2)) ;;
      --json | --list | --check) modes= ;;
      --) options_end=1 ;;
      -?*) ;;
      *) files=$((files + 1)) ;;
    esac
  done

  if [[ -z $options_end && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-h --help -V --version -v --verbose
      -n --dry-run -d --drive --partition --dosbox-conf --dosbox-version $modes
      --" -- "$cur")
  elif ((files == 0)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _zebdump zebdump
