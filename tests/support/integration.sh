# Shell pieces the integration steps share; source it after setting root
# (the repository) and, before each use, target (native, windows or
# windows64, the 64-bit Windows build under 64-bit Wine).
# The test servers' helpers (free_port, has_ipv6_loopback ...).
. "$root/tests/servers/daemon.sh"
status=0
passed=0
failed=0
# record STATUS MESSAGE: counts a check; prints MESSAGE when it failed.
record() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; echo "!! $2"; fi
}

# integration_start NAME [TARGET...]: the targets named (native, windows and
# windows64 when none is) in $targets, and a private folder $work that is removed at
# exit, after the function given to at_exit has stopped the servers.
integration_start() {
  local name=$1
  shift
  targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=(native windows windows64)
  work=$(mktemp -d "${TMPDIR:-/tmp}/vexor-$name.XXXXXX")
  chmod 755 "$work"
  exit_step=:
  trap 'integration_end' EXIT
}
at_exit() { exit_step=$1; }
integration_end() {
  "$exit_step"
  rm -rf "$work"
}

# The target's build of a program (vexor, vexor_ftp_probe ...).
target_program() {
  case $target in
    windows | windows64) echo "$root/build/$target/bin/$1.exe" ;;
    *) echo "$root/build/$target/bin/$1" ;;
  esac
}
# target_built [PROGRAM]: whether the target has built PROGRAM (vexor when
# none is named); says so when it has not.
target_built() {
  case $target in
    native | windows | windows64) ;;
    *) echo "unknown target $target"; exit 2 ;;
  esac
  [ -f "$(target_program "${1:-vexor}")" ] && return 0
  echo "== $target not built, skipped"
  return 1
}
# The path a Windows program under Wine opens for a Unix path, and back.
native_path() { if [ "$target" != native ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
unix_path() { if [ "$target" != native ]; then local p=${1#Z:}; echo "${p//\\//}"; else echo "$1"; fi; }
# run_program NAME ARGS...: the target's build of a program, under Wine for
# Windows.
run_program() {
  local program
  program=$(target_program "$1")
  shift
  if [ "$target" = windows ]; then
    "$root/cmake/wine-run.sh" "$program" "$@"
  elif [ "$target" = windows64 ]; then
    "$root/cmake/wine64-run.sh" "$program" "$@"
  else
    "$program" "$@"
  fi
}
# The target's vexor command.
run_vexor() { run_program vexor "$@"; }
