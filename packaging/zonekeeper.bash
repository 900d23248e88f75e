# Bash completion of zonekeeper(1). Offers only the options that go with
# those already given: --dry-run with --verbose or with --quiet, --directory
# with all but --help and --version, every other option alone; and after -C
# or --directory (also --directory= where "=" breaks words) the directories.
# zonekeeper takes no other argument, so nothing else is offered.
_zonekeeper() {
  local word last= dry=0 verbose=0 quiet=0 check=0 directory=0 value=0 options=
  local current=${COMP_WORDS[COMP_CWORD]}
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if ((value)); then
      [[ $last == --directory && $word == = ]] || value=0
      last=$word
      continue
    fi
    last=$word
    case $word in
      --dry-run) dry=1 ;;
      -v | --verbose) verbose=1 ;;
      -q | --quiet) quiet=1 ;;
      --check) check=1 ;;
      -C | --directory) ((!directory)) || return; directory=1 value=1 ;;
      -C?* | --directory=?*) ((!directory)) || return; directory=1 ;;
      *) return ;;
    esac
  done
  [[ $last == --directory && $current == = ]] && value=1 current=
  if ((value)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$current")
    return
  fi
  ((directory)) || options+=" --directory"
  if ((!check)); then
    ((dry)) || options+=" --dry-run"
    ((verbose || quiet)) || options+=" --verbose --quiet"
    ((dry || verbose || quiet)) || options+=" --check"
    ((dry || verbose || quiet || directory)) || options+=" --help --version"
  fi
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
}
complete -F _zonekeeper zonekeeper
