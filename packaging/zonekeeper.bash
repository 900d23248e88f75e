# Bash completion of zonekeeper(1). Offers only the options that go with
# those already given: --dry-run and --verbose together, every other option
# alone. zonekeeper takes no other argument, so nothing else is offered.
_zonekeeper() {
  local word dry=0 verbose=0 options=
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --dry-run) dry=1 ;;
      -v | --verbose) verbose=1 ;;
      *) return ;;
    esac
  done
  ((dry)) || options+=" --dry-run"
  ((verbose)) || options+=" --verbose"
  ((dry || verbose)) || options+=" --check --help --version"
  mapfile -t COMPREPLY < <(compgen -W "$options" -- "${COMP_WORDS[COMP_CWORD]}")
}
complete -F _zonekeeper zonekeeper
